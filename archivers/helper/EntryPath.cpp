/*
 * Joins the components without a leading '/'; an empty path gives an empty string.
 */
#include "EntryPath.h"

std::string EntryPath::Display() const {
    std::string text;
    for (const std::string& component : components) {
        text += text.empty() ? "" : "/";
        text += component;
    }
    return text;
}
