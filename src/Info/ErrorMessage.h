#pragma once

#include <functional>
#include <string>

// The program's error message box: captioned with the application title,
// shown modally. Tests replace it to capture the text instead.
void ShowErrorMessage(const std::string& text);

using TErrorMessageHook = std::function<void(const std::string& caption, const std::string& text)>;
// An empty hook restores the message box.
void SetErrorMessageHook(TErrorMessageHook hook);
