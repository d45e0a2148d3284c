// The program's top level for everything a window handler does: Qt must never see an exception
// leave a handler, so each one runs through here.
#pragma once

#include <functional>

class QWidget;

// Runs `handler`. If it throws anything, shows the error's number and description (for what is no
// std::exception, "Unexpected error") in a modal message box over `window`, then ends the program
// with status 1 once the box is dismissed: the event loop with that status, or, before the loop
// runs, the process itself.
void RunReportingErrors(QWidget* window, const std::function<void()>& handler) noexcept;
