#include "Main/PrepareForWork.h"

void PrepareForWork() {
    // The start-up recovery of half-done placements joins here.
}
