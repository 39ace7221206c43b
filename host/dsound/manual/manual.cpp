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

std::unique_ptr<TOutput> MakeManualOutput() { return std::make_unique<TManualOutput>(); }

}  // namespace host::dsound
