#pragma once

#include <chrono>
#include <functional>

// Plays the UI thread for a worker under test: runs the steps it hands over
// until done() holds or the limit has passed. Returns done().
bool RunUiUntil(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));
