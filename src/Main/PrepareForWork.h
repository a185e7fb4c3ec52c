#pragma once

// What every program that unpacks does once at start-up, before its worker
// first runs, so that nothing new is unpacked on top of what a killed run
// left behind. The window and the headless watcher both call it.
void PrepareForWork();
