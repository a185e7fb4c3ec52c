#pragma once

namespace platform {

void Sleep(unsigned milliseconds);

} // namespace platform
