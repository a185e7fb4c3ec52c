#pragma once

#include <string>

class QWidget;

// Lets the user choose a folder in a dialog modal to the application, opened
// at initialFolder. True only when a folder was confirmed; chosenFolder then
// holds its path, otherwise it is empty.
bool SelectFolder(QWidget* owner, const std::string& title, const std::string& initialFolder,
                  std::string& chosenFolder);
