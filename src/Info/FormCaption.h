#pragma once

class QWidget;

// Sets a window's caption to "<title> Ver.<file version> - <object name>",
// reading the version from the running executable.
void SetFormCaption(QWidget* form);
