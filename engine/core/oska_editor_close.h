#pragma once
// The user's request to close the editor (its key) may be held by the
// program, which asks first and closes the editor itself on the answer that
// says so. Without a hold the key closes it at once.

namespace oska {

class Engine;

// True when the program holds the request (a question waits for its answer).
using HoldEditorClose = bool (*)(Engine& engine);
void setEditorCloseHold(HoldEditorClose hold);

}  // namespace oska
