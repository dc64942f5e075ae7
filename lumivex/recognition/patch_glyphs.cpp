// The label font of the patch sheets, drawn by hand once: 6 x 12 digits
// and T in 8-column cells, 7 x 12 letters set 9 columns apart from column
// 2 of the word cells.
#include "recognition/patch_glyphs.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "recognition/patch_code.h"

namespace {

using Rows = std::array<std::string_view, 12>;

// '#' is ink.
constexpr std::array<Rows, 11> kDigits = {{
    {" #### ", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##",
     " #### "},
    {"  ##  ", " ###  ", "####  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ",
     "######"},
    {" #### ", "##  ##", "    ##", "    ##", "   ## ", "  ##  ", " ##   ", "##    ", "##    ", "##    ", "##    ",
     "######"},
    {" #### ", "##  ##", "    ##", "    ##", "   ## ", " #### ", "   ## ", "    ##", "    ##", "    ##", "##  ##",
     " #### "},
    {"   ## ", "  ### ", " #### ", "## ## ", "## ## ", "## ## ", "######", "   ## ", "   ## ", "   ## ", "   ## ",
     "   ## "},
    {"######", "##    ", "##    ", "##    ", "##### ", "    ##", "    ##", "    ##", "    ##", "    ##", "##  ##",
     " #### "},
    {" #### ", "##  ##", "##    ", "##    ", "##### ", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##",
     " #### "},
    {"######", "    ##", "    ##", "   ## ", "   ## ", "  ##  ", "  ##  ", "  ##  ", " ##   ", " ##   ", " ##   ",
     " ##   "},
    {" #### ", "##  ##", "##  ##", "##  ##", " #### ", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##", "##  ##",
     " #### "},
    {" #### ", "##  ##", "##  ##", "##  ##", "##  ##", " #####", "    ##", "    ##", "    ##", "    ##", "##  ##",
     " #### "},
    {"######", "######", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ", "  ##  ",
     "  ##  "},
}};

// One glyph with the character it draws. letterInk searches for c, so the order of the table
// carries no meaning.
struct Letter {
    char c;
    Rows rows;
};

// Holds just the letters that "Patch" and "Kodak" use, the 'a' shared by both. A word with a
// letter missing here would show a blank in its place, so a new word needs its glyphs added first.
constexpr std::array<Letter, 9> kLetters = {{
    {'P',
     {"###### ", "##   ##", "##   ##", "##   ##", "##   ##", "###### ", "##     ", "##     ", "##     ", "##     ",
      "##     ", "##     "}},
    {'a',
     {"       ", "       ", "       ", " ##### ", "     ##", "     ##", " ######", "##   ##", "##   ##", "##   ##",
      "##  ###", " ### ##"}},
    {'t',
     {"  ##   ", "  ##   ", "  ##   ", "###### ", "  ##   ", "  ##   ", "  ##   ", "  ##   ", "  ##   ", "  ##   ",
      "  ##  #", "   ### "}},
    {'c',
     {"       ", "       ", "       ", " ##### ", "##   ##", "##     ", "##     ", "##     ", "##     ", "##     ",
      "##   ##", " ##### "}},
    {'h',
     {"##     ", "##     ", "##     ", "## ### ", "###  ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##",
      "##   ##", "##   ##"}},
    {'K',
     {"##   ##", "##  ## ", "## ##  ", "####   ", "###    ", "###    ", "####   ", "## ##  ", "##  ## ", "##   ##",
      "##   ##", "##   ##"}},
    {'o',
     {"       ", "       ", "       ", " ##### ", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##",
      "##   ##", " ##### "}},
    {'d',
     {"     ##", "     ##", "     ##", " ######", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##", "##   ##",
      "##   ##", " ######"}},
    {'k',
     {"##     ", "##     ", "##     ", "##  ## ", "## ##  ", "####   ", "###    ", "####   ", "## ##  ", "##  ## ",
      "##   ##", "##   ##"}},
}};

// Rows fixes the number of strings but not their lengths. letterInk and charInk index up to column
// 6 and column 5 without asking a row for its size, so a short row would be read past its end. A
// row left out is an empty view and fails here too, at compile time.
constexpr bool rowsHaveTheirWidths()
{
    for (const Rows &g : kDigits)
        for (std::string_view r : g)
            if (r.size() != 6)
                return false;
    for (const Letter &l : kLetters)
        for (std::string_view r : l.rows)
            if (r.size() != 7)
                return false;
    return true;
}
static_assert(rowsHaveTheirWidths(), "a glyph row of the wrong width");

// Glyph row 0 lies at gy 2 and glyph row 11 at gy 13.
constexpr int kInkTop = 2, kInkRows = 12;

// The column is tested before it is used as an index, which also leaves columns 7 and 8 of the
// 9-column pitch blank as the gap between letters. The row is not tested here: callers must pass
// 0..11, as patchLabelInk ensures.
bool letterInk(char c, int col, int row)
{
    for (const Letter &l : kLetters)
        if (l.c == c)
            return col >= 0 && col < 7 && l.rows[size_t(row)][size_t(col)] == '#';
    return false;
}

// Ink of a word cell: letters 7 columns wide, 9 apart, from column 2.
bool wordInk(std::string_view word, int gx, int row)
{
    // Division truncates toward zero, so without this gx 0 and 1 would fall into letter 0 with a
    // negative column.
    if (gx < 2)
        return false;
    // For "Kodak" at gx 30, 28 / 9 gives letter 3, the 'a', and 28 % 9 its column 1. The fifth
    // letter's ink ends at column 44, inside both the 48-column and the 56-column cell; from gx 47
    // on, k is 5 and the size test leaves the rest blank.
    const int k = (gx - 2) / 9;
    return k < int(word.size()) && letterInk(word[size_t(k)], (gx - 2) % 9, row);
}

// Ink of a character cell: the 6-column glyph from column 1.
bool charInk(char c, int gx, int row)
{
    // Columns 0 and 7 of the 8-column cell stay blank, which keeps two digits apart.
    const int col = gx - 1;
    if (col < 0 || col >= 6)
        return false;
    // T sits after the ten digits, at index 10.
    const int index = c == 'T' ? 10 : c - '0';
    if (index < 0 || index > 10)
        return false;
    return kDigits[size_t(index)][size_t(row)][size_t(col)] == '#';
}

// The type's name on the sheet: "1".."10" or, for Kodak, "1".."4", "T", "6".
std::string_view patchName(int code)
{
    // The two families share names, as 0x0C and 0x1C are both "1"; on the sheet only the word
    // Kodak tells them apart.
    constexpr std::array<std::pair<int, std::string_view>, 16> kNames = {{
        {0x0C, "1"},
        {0x09, "2"},
        {0x0A, "3"},
        {0x06, "4"},
        {0x05, "5"},
        {0x03, "6"},
        {0x0E, "7"},
        {0x0D, "8"},
        {0x0B, "9"},
        {0x07, "10"},
        {0x1C, "1"},
        {0x19, "2"},
        {0x1A, "3"},
        {0x16, "4"},
        {0x15, "T"},
        {0x13, "6"},
    }};
    for (const auto &n : kNames)
        if (n.first == code)
            return n.second;
    // An unknown code has an empty name, so its label is drawn as the words alone.
    return {};
}

} // namespace

namespace lv::recog {

bool patchLabelInk(int code, int gx, int gy)
{
    // Rows outside 0..11 are turned away here, before any glyph table is indexed with them.
    const int row = gy - kInkTop;
    if (gx < 0 || row < 0 || row >= kInkRows)
        return false;
    // Bit 0x10 marks the Kodak family and shifts the rest of the label right by the width of that
    // word. Otherwise d is 0 and the next test cannot hold, as gx is not negative.
    const int d = (code & 0x10) != 0 ? 48 : 0;
    if (gx < d)
        return wordInk("Kodak", gx, row);
    if (gx < d + 56)
        return wordInk("Patch", gx - d, row);
    const std::string_view name = patchName(code);
    // For code 0x07 at gx 65, 9 / 8 gives character 1, the '0' of "10", and 9 % 8 cell column 1,
    // the glyph's first column.
    const int k = (gx - d - 56) / 8;
    return k < int(name.size()) && charInk(name[size_t(k)], (gx - d - 56) % 8, row);
}

} // namespace lv::recog
