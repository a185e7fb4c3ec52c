#pragma once

#include <functional>
#include <string>

// Runs body in a forked child and returns its exit status, or -1 when the
// child did not exit normally. Limits set in the child stay there.
int RunInChild(const std::function<int()>& body);

// Permission bits do not hold for root. A root parent's child therefore
// first becomes the user nobody; any other parent's child stays who it is.
// Returns kCannotActAsOtherUser when the child could not give up root.
constexpr int kCannotActAsOtherUser = 125;
int RunAsUnprivileged(const std::function<int()>& body);

bool RunningAsRoot();
// When running as root, hands a file or a whole tree to the user nobody and
// lets nobody reach the given folders.
void GiveToUnprivileged(const std::string& path);
void LetUnprivilegedEnter(const std::string& folder);
