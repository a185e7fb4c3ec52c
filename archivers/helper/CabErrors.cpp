/*
 * Turns a libmspack error code into a sentence that ends in a full stop; read and seek failures
 * share one, and a code without a case of its own keeps its number in the text, so it can still be
 * looked up.
 */
#include "CabErrors.h"

#include <mspack.h>

std::string CabErrorText(int code) {
    switch (code) {
    case MSPACK_ERR_SIGNATURE:
        return "not a cabinet file.";
    case MSPACK_ERR_CHECKSUM:
        return "checksum error in the compressed data.";
    case MSPACK_ERR_DECRUNCH:
        return "the compressed data is damaged.";
    case MSPACK_ERR_DATAFORMAT:
        return "the cabinet is damaged.";
    case MSPACK_ERR_READ:
    case MSPACK_ERR_SEEK:
        return "the cabinet cannot be read; it may be cut short.";
    case MSPACK_ERR_OPEN:
        return "a cabinet file cannot be opened.";
    case MSPACK_ERR_NOMEMORY:
        return "out of memory.";
    case MSPACK_ERR_WRITE:
        return "the file cannot be written.";
    default:
        return "the cabinet cannot be read (libmspack error " + std::to_string(code) + ").";
    }
}
