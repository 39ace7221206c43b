#include "log.h"

int main() { return 0; }
