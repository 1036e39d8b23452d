#pragma once
// What the lines about content say of numbers and of the value a refused
// field keeps, beyond what oska_json.h gives every reader.

#include <string>
#include <string_view>

namespace oska {

class JsonValue;

// The text a number was read from, for a number no float holds as it is
// (past the largest float, below the least normal one in size, not finite)
// and for one that is no 0 as written but reads as 0 ("1e-400"), cut after
// JsonValue::kWrittenNumber characters; empty for any other value and for a
// number the program gave rather than read from text.
std::string_view numberTextAsWritten(const JsonValue& number);

// What a field whose value is refused holds after the read, as its line
// says it: "the field keeps its default", or, while a read onto values held
// already is marked (ReadOntoHeldValues), "the field keeps the value it
// held, 30" (the value the object held at the field being read).
std::string fieldKeeps();

// Marks, while it lives, a read onto an object that holds values already
// (not its defaults), given as its JSON (`held`, as a save writes it, kept
// alive by the caller): a field refused keeps the value it held there.
class ReadOntoHeldValues {
public:
    explicit ReadOntoHeldValues(const JsonValue& held);
    ~ReadOntoHeldValues();
    ReadOntoHeldValues(const ReadOntoHeldValues&) = delete;
    ReadOntoHeldValues& operator=(const ReadOntoHeldValues&) = delete;

private:
    const JsonValue* m_outer;
};

}  // namespace oska
