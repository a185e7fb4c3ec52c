/*
 * Hands an error text, with the application title as caption, to the stored hook if one is set and
 * otherwise to a modal message box.
 */
#include "Info/ErrorMessage.h"

#include "Info/ApplicationTitle.h"

#include <QMessageBox>

namespace {

TErrorMessageHook& Hook() {
    static TErrorMessageHook hook;
    return hook;
}

} // namespace

void SetErrorMessageHook(TErrorMessageHook hook) {
    Hook() = std::move(hook);
}

void ShowErrorMessage(const std::string& text) {
    const std::string caption = ApplicationTitle();
    if (Hook()) {
        Hook()(caption, text);
        return;
    }
    QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}
