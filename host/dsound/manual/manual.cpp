// The output of the tests: nothing takes samples by itself; Pull does.
#include "host/dsound/output.h"

namespace host::dsound {
namespace {
class TManualOutput : public TOutput {
 public:
  Output Kind() const override { return Output::kManual; }
  bool Open(TMixFunction) override { return true; }
  void Close() override {}
};
}  // namespace

TOutput* MakeManualOutput() { return new TManualOutput; }

}  // namespace host::dsound
