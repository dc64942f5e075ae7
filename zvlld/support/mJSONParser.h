// mJSONParser.h - the driver's small JSON reader (for the network device
// file).
//
// Load checks a text against the grammar below and builds a tree of nodes
// that point into the loaded copy; GetKeyValue answers a dotted key path
// with the value's text as written (strings without their quotes). Values
// are not converted.
//
// Grammar particularities the device files rely on:
//   - whitespace is the space character alone (callers remove CR and LF);
//   - the top level is one object or array;
//   - numbers follow their own rules: 00, 1., 0e5, 1e5.3 and a lone "-"
//     pass; 01, -01, 0.e5 and 1e fail (ParseNumber);
//   - true, false and null are checked by their letters only.
// Objects and arrays nest at most kMaxDepth deep; deeper input fails like a
// syntax error, and so does a failed allocation.
//
//   mJSONParser                  the reader
//   mJSONParser::Property        one node of the tree
//   JSON_TYPE_*                  node types
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zvlld {

enum : int {
    JSON_TYPE_ARRAY = 1,
    JSON_TYPE_OBJECT = 2,
    JSON_TYPE_STRING = 3,
    JSON_TYPE_BOOLEAN = 4,
    JSON_TYPE_NUMBER = 5,
    JSON_TYPE_NULL = 6,
    JSON_TYPE_ROOT = 7,
};

class mJSONParser {
public:
    static constexpr unsigned kMaxDepth = 64;

    struct Property {
        Property *next = nullptr;  // next member or element of the parent
        Property *child = nullptr; // first member or element; the root: the top value
        uint32_t type = 0;
        uint32_t keyStart = 0;  // opening quote of a member's key
        uint32_t keyLength = 0; // with both quotes; 0 for elements
        uint32_t valueStart = 0;
        uint32_t valueLength = 0;
    };

    mJSONParser() = default;
    virtual ~mJSONParser();
    mJSONParser(const mJSONParser &) = delete;
    mJSONParser &operator=(const mJSONParser &) = delete;

    /*
     * Load()
     *   Input:  text        NUL-terminated document
     *   Output: errorIndex  0 on success, the position where parsing
     *                       stopped on failure; not written for an empty text
     *   Return: true when the whole text is one valid document
     */
    bool Load(const char *text, long *errorIndex);

    /*
     * GetKeyValue()
     *   Input:  path   dotted components; "name[n]" selects element n
     *                  (decimal) of member "name"
     *   Output: value  the value's text, owned by the reader, valid until the
     *                  next GetKeyValue, Load or Unload
     *           type   JSON_TYPE_*
     *   Return: false for an empty path, nothing loaded, a missing key, a bad
     *           or too large index, or a path continuing below a leaf
     */
    bool GetKeyValue(const char *path, char **value, int *type);

    void Unload();

    // Position of the next character to examine (the error index after a
    // failed Load).
    uint32_t Position() const { return m_position; }

private:
    static void FreeProperty(Property *node);

    void SkipWhitespace();
    bool ParseString(Property *node, bool asValue);
    bool ParseNumber(Property *node);
    bool ParseValue(Property *node);
    bool ParseContainer(Property *node);
    bool Deserialize(Property *root);

    bool AtEnd() const { return m_position >= m_length; }
    char Peek() const { return m_text[m_position]; }
    bool KeyEquals(const Property *node, const char *key, std::size_t length) const;

    std::unique_ptr<char[]> m_text; // the loaded copy
    std::string m_value;            // text of the last lookup
    uint32_t m_position = 0;
    uint32_t m_length = 0;
    Property *m_root = nullptr;
    unsigned m_depth = 0;
};

} // namespace zvlld
