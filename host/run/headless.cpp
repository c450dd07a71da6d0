// The headless front end (`--video none`): nothing is shown and no person gives keys; the run
// goes on exactly as it would with a screen, driven by the input script alone.

#include "host/run/frontend.h"

namespace {

class HeadlessFrontend : public Frontend {
public:
    bool givesKeys() const override { return false; }
};

}  // namespace

std::unique_ptr<Frontend> makeHeadlessFrontend(const HostOptions&) { return std::make_unique<HeadlessFrontend>(); }
