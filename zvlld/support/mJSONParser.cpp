// mJSONParser.cpp - grammar, tree and lookup of the driver's JSON reader.
#include "support/mJSONParser.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace zvlld {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The cast is needed because isxdigit is undefined for negative char values, which bytes from 0x80
// up can be.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Tab, CR and LF end a number too, but the container then refuses them, since SkipWhitespace
// passes only spaces.
bool IsNumberEnd(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ']' || c == '}'; }

// Appends a new child after `last` (or as the first child of `parent`).
mJSONParser::Property *AppendChild(mJSONParser::Property *parent, mJSONParser::Property *&last)
{
    auto *node = new (std::nothrow) mJSONParser::Property;
    if (!node)
        return nullptr;
    // The node is linked before it is parsed, so a syntax error inside it leaves it reachable for
    // FreeProperty. `last` is the caller's own tail pointer, which saves walking the siblings.
    if (last)
        last->next = node;
    else
        parent->child = node;
    last = node;
    return node;
}

// Counts one nesting level for as long as an array or object is parsed.
struct DepthGuard {
    // A reference to the parser's counter; the destructor lowers it on every early return of
    // ParseContainer.
    unsigned &depth;
    explicit DepthGuard(unsigned &d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

mJSONParser::~mJSONParser() { Unload(); }

// Siblings are freed in a loop, children by recursion (bounded by kMaxDepth).
void mJSONParser::FreeProperty(Property *node)
{
    while (node) {
        Property *next = node->next;
        FreeProperty(node->child);
        delete node;
        node = next;
    }
}

// Returns the reader to its freshly constructed state and may be called repeatedly. It ends the
// life of the text that GetKeyValue handed out.
void mJSONParser::Unload()
{
    FreeProperty(m_root);
    m_root = nullptr;
    m_text.reset();
    m_value.clear();
    m_value.shrink_to_fit();
    m_position = 0;
    m_length = 0;
    m_depth = 0;
}

void mJSONParser::SkipWhitespace()
{
    while (!AtEnd() && Peek() == ' ')
        ++m_position;
}

// Records offsets into m_text with both quotes included: in {"a":1} the key starts at 1 and has
// length 3. Escapes are checked but not decoded.
bool mJSONParser::ParseString(Property *node, bool asValue)
{
    if (AtEnd() || Peek() != '"')
        return false;
    const uint32_t start = m_position++;
    for (;;) {
        if (AtEnd())
            return false;
        const char c = Peek();
        if (c == '"') {
            ++m_position;
            break;
        }
        // The unsigned cast lets bytes from 0x80 up pass, so UTF-8 text is accepted as it stands;
        // only raw control characters are refused.
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
        if (c == '\\') {
            ++m_position;
            if (AtEnd())
                return false;
            // strchr also finds the terminating NUL of its list, hence the separate test for '\0'
            // below.
            const char e = Peek();
            if (e == 'u') {
                // Stops on the fourth hex digit; the shared step at the end of the outer loop
                // moves past it.
                for (int i = 0; i < 4; ++i) {
                    ++m_position;
                    if (AtEnd() || !IsHex(Peek()))
                        return false;
                }
            } else if (!std::strchr("\"/\\bfnrt", e) || e == '\0') {
                return false;
            }
        }
        ++m_position;
    }
    if (asValue) {
        node->type = JSON_TYPE_STRING;
        node->valueStart = start;
        node->valueLength = m_position - start;
    } else {
        node->keyStart = start;
        node->keyLength = m_position - start;
    }
    return true;
}

// Scans once with flags and leaves the delimiter unread for the container. In -0.5e+3 the 0 sets
// leadingZero, the 5 mantissaDigit, the + exponentSign, and the 3 makes exponentDigits 1.
bool mJSONParser::ParseNumber(Property *node)
{
    const uint32_t start = m_position;
    bool dot = false;
    bool exponent = false;
    bool mantissaDigit = false; // a digit before the exponent, not a leading zero
    bool leadingZero = false;
    bool nonZeroInteger = false; // a digit 1-9 came in the integer part
    bool exponentSign = false;
    unsigned exponentDigits = 0;
    for (;;) {
        // Numbers occur only inside an array or object, so at least a closing bracket must follow.
        if (AtEnd())
            return false; // a number never ends the text
        const char c = Peek();
        if (IsNumberEnd(c))
            break;
        const uint32_t index = m_position - start;
        if (c == '-' || c == '+') {
            // One sign, directly before the exponent's digits: 1e+5 passes, 1e5+ and 1e+-5 fail.
            const bool asExponentSign = exponent && exponentDigits == 0 && !exponentSign;
            if (c == '-' && index == 0) {
                // the sign of the number
            } else if (asExponentSign) {
                exponentSign = true;
            } else {
                return false;
            }
        } else if (IsDigit(c)) {
            if (exponent) {
                ++exponentDigits;
            } else if (dot) {
                mantissaDigit = true;
            } else if (c == '0' && !nonZeroInteger) {
                // A zero may stand at index 0 or 1, which admits 0, -0 and 00 but refuses 000 and
                // -00.
                if (index > 1)
                    return false;
                leadingZero = true;
            } else {
                if (leadingZero && !nonZeroInteger)
                    return false; // 01, -01
                nonZeroInteger = true;
                mantissaDigit = true;
            }
        } else if (c == '.') {
            if (dot)
                return false;
            // Refuses -.5, where no digit precedes the dot. After an exponent the dot is let
            // through, and the digits behind it still count as exponent digits.
            if (!exponent && !mantissaDigit && !leadingZero)
                return false;
            dot = true;
        } else if (c == 'e' || c == 'E') {
            if (exponent)
                return false;
            // 0e5 passes through leadingZero, 1.e5 through the 1 and 0.0e5 through the digit after
            // the dot; 0.e5 has none of these.
            if (!mantissaDigit && !(leadingZero && !dot))
                return false;
            exponent = true;
        } else {
            return false;
        }
        ++m_position;
    }
    if (exponent && exponentDigits == 0)
        return false; // 1e
    node->type = JSON_TYPE_NUMBER;
    node->valueStart = start;
    node->valueLength = m_position - start;
    return true;
}

bool mJSONParser::ParseValue(Property *node)
{
    if (AtEnd())
        return false;
    const char c = Peek();
    // A single quote or backslash also goes to ParseString, which refuses it at once, so the error
    // position stays on that character.
    if (c == '"' || c == '\'' || c == '\\')
        return ParseString(node, true);
    if (c == '-' || IsDigit(c))
        return ParseNumber(node);
    if (c == '[' || c == '{')
        return ParseContainer(node);
    const char *literal = c == 't' ? "true" : c == 'f' ? "false" : c == 'n' ? "null" : nullptr;
    if (!literal)
        return false;
    const uint32_t n = static_cast<uint32_t>(std::strlen(literal));
    for (uint32_t i = 0; i < n; ++i) {
        // Moves the position past the letters that matched, so the error index names the first
        // wrong one. In {"a":tru} it is 8, the closing brace.
        if (m_position + i >= m_length || m_text[m_position + i] != literal[i]) {
            m_position += i;
            return false;
        }
    }
    node->type = c == 'n' ? JSON_TYPE_NULL : JSON_TYPE_BOOLEAN;
    node->valueStart = m_position;
    node->valueLength = n;
    // What follows the literal is left to the container: in [truex] it finds x where a comma or
    // bracket is due and fails.
    m_position += n;
    return true;
}

// Arrays and objects differ only in their brackets and in the "key":
// in front of every member of an object.
bool mJSONParser::ParseContainer(Property *node)
{
    // m_depth counts the containers already open, so 64 nested levels pass and the 65th is refused
    // at its opening bracket.
    if (AtEnd() || (Peek() != '[' && Peek() != '{') || m_depth >= kMaxDepth)
        return false;
    const bool isObject = Peek() == '{';
    const char close = isObject ? '}' : ']';
    DepthGuard guard(m_depth);
    node->type = isObject ? JSON_TYPE_OBJECT : JSON_TYPE_ARRAY;
    // The length is set only at the closing bracket and covers both brackets, so a lookup of a
    // container returns its whole source text.
    node->valueStart = m_position++;
    SkipWhitespace();
    // The one place where a closing bracket may come without a value before it. After a comma the
    // loop demands another member, so [1,] fails.
    if (!AtEnd() && Peek() == close) {
        ++m_position;
        node->valueLength = m_position - node->valueStart;
        return true;
    }
    Property *last = nullptr;
    for (;;) {
        Property *member = AppendChild(node, last);
        if (!member)
            return false;
        SkipWhitespace();
        if (isObject) {
            if (!ParseString(member, false))
                return false;
            SkipWhitespace();
            if (AtEnd() || Peek() != ':')
                return false;
            ++m_position;
            SkipWhitespace();
        }
        if (!ParseValue(member))
            return false;
        SkipWhitespace();
        if (AtEnd())
            return false;
        if (Peek() == ',') {
            ++m_position;
            continue;
        }
        if (Peek() != close)
            return false;
        ++m_position;
        node->valueLength = m_position - node->valueStart;
        return true;
    }
}

bool mJSONParser::Deserialize(Property *root)
{
    SkipWhitespace();
    if (AtEnd())
        return false;
    auto *top = new (std::nothrow) Property;
    if (!top)
        return false;
    // Attached to the root before parsing, so Unload also frees the tree of a document that turns
    // out invalid.
    root->child = top;
    const bool ok = ParseContainer(top);
    if (!ok)
        return false;
    SkipWhitespace();
    // Anything but spaces after the top value makes the document invalid.
    return AtEnd();
}

bool mJSONParser::Load(const char *text, long *errorIndex)
{
    // Frees the old text and lookup result first, so `text` must not point into a value obtained
    // from this reader.
    Unload();
    if (!text || text[0] == '\0')
        return false;
    const std::size_t length = std::strlen(text);
    // Positions and lengths are 32 bits wide; a longer text would be cut when converted.
    if (length >= std::numeric_limits<uint32_t>::max()) {
        if (errorIndex)
            *errorIndex = 0;
        return false;
    }
    m_text.reset(new (std::nothrow) char[length + 1]);
    m_root = new (std::nothrow) Property;
    // If just one allocation succeeded, the reader still owns it and the next Unload frees it.
    if (!m_text || !m_root) {
        if (errorIndex)
            *errorIndex = 0;
        return false;
    }
    std::memcpy(m_text.get(), text, length + 1);
    m_length = static_cast<uint32_t>(length);
    m_root->type = JSON_TYPE_ROOT;
    const bool ok = Deserialize(m_root);
    // A failure before parsing also reports 0, and so does one at the first character; only the
    // return value tells success. The position stays readable through Position().
    if (errorIndex)
        *errorIndex = ok ? 0 : static_cast<long>(m_position);
    return ok;
}

bool mJSONParser::KeyEquals(const Property *node, const char *key, std::size_t length) const
{
    if (node->keyLength < 2)
        return false; // array elements have no key
    const std::size_t keyLength = node->keyLength - 2;
    return keyLength == length && std::memcmp(m_text.get() + node->keyStart + 1, key, length) == 0;
}

// Walks one tree level per component. For "a.b[1]" it finds a among the top members, b among a's
// children, then steps once along b's children to the second element.
bool mJSONParser::GetKeyValue(const char *path, char **value, int *type)
{
    if (!path || path[0] == '\0')
        return false;
    // From here on the previous result is gone, even when this lookup fails.
    m_value.clear();
    if (!m_root || !m_root->child)
        return false;
    const Property *top = m_root->child;
    if (top->type != JSON_TYPE_OBJECT && top->type != JSON_TYPE_ARRAY)
        return false;

    const Property *current = top->child;
    const Property *found = nullptr;
    const char *component = path;
    for (;;) {
        // Dots and opening brackets always split the path, so a member whose key contains one
        // cannot be addressed.
        const char *dotAt = std::strchr(component, '.');
        const std::size_t length = dotAt ? static_cast<std::size_t>(dotAt - component) : std::strlen(component);
        const char *open = static_cast<const char *>(std::memchr(component, '[', length));
        const std::size_t keyLength = open ? static_cast<std::size_t>(open - component) : length;

        found = nullptr;
        // With duplicate keys the first member in the text wins.
        for (const Property *p = current; p; p = p->next) {
            if (KeyEquals(p, component, keyLength)) {
                found = p;
                break;
            }
        }
        if (!found)
            return false;

        if (open) {
            const char *close = static_cast<const char *>(std::memchr(open, ']', length - keyLength));
            // The bracket must close the component, so a[1]x and a[1][0] are refused; an array
            // inside an array cannot be indexed directly.
            if (!close || close != component + length - 1)
                return false;
            uint64_t index = 0;
            for (const char *d = open + 1; d < close; ++d) {
                if (!IsDigit(*d))
                    return false;
                index = index * 10 + static_cast<uint64_t>(*d - '0');
                // Tested after each digit, so the 64-bit index cannot overflow however long the
                // digit string is.
                if (index > std::numeric_limits<uint32_t>::max())
                    return false;
            }
            // Counts children of any container, so an index on an object selects its n-th member.
            // A scalar has no children and fails below.
            const Property *element = found->child;
            for (uint64_t i = 0; element && i < index; ++i)
                element = element->next;
            if (!element)
                return false;
            found = element;
        }

        if (!dotAt)
            break;
        // A component that is not the last must lead to a container with members; a scalar or an
        // empty container ends the search.
        current = found->child;
        if (!current)
            return false;
        component = dotAt + 1;
    }

    try {
        // A parsed string includes both quotes, so its length is at least 2 and the subtraction
        // cannot wrap; "" gives an empty text.
        if (found->type == JSON_TYPE_STRING)
            m_value.assign(m_text.get() + found->valueStart + 1, found->valueLength - 2);
        else
            m_value.assign(m_text.get() + found->valueStart, found->valueLength);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // Points into m_value, a separate copy, so writing to it does not alter the loaded document.
    // Either output pointer may be null.
    if (value)
        *value = m_value.data();
    if (type)
        *type = static_cast<int>(found->type);
    return true;
}

} // namespace zvlld
