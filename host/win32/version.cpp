#include "host/win32/version.h"

#include "skv_version.h"

namespace host {
std::string FileVersion() { return SKV_VERSION_STRING; }
std::string ProductName() { return SKV_PRODUCT_NAME; }
std::string CompanyName() { return SKV_COMPANY_NAME; }
}  // namespace host
