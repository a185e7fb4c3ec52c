#pragma once

// Lets the worker's handed-over steps run from the Qt event loop of the
// calling (UI) thread; UnbindUiHandOff ends that before the loop goes.
void BindUiHandOffToEventLoop();
void UnbindUiHandOff();
