// Developer aids that write a reading's fields: to standard output, and
// appended to "AnswerOutput.txt" in the debug folder. Both are silent
// with the debug word 0: a zone's fields are personal data.
#include <cstdio>
#include <string>

#include "frame/logger.h"
#include "recognition/mrd_debug.h"

using namespace lv::recog::mrd;

namespace {

// One field as the printer shows it: its line or its failure, then a
// line per candidate.
void printField(std::string &out, const char *label, const MRDFieldText &f)
{
    if (f.accepted)
        out += std::string(label) + " is " + f.text + "\n";
    else
        out += std::string(label) + " failed\n";
    for (const std::string &c : f.candidates)
        out += std::string(label) + " Maybe is " + c + "\n";
}

// The answer file's value of a field: its text, or its candidates each
// followed by a blank; empty when it failed without candidates.
bool answerValue(const MRDFieldText &f, bool withCandidates, std::string &value)
{
    if (f.accepted) {
        value = f.text;
        return true;
    }
    if (!withCandidates || f.candidates.empty())
        return false;
    value.clear();
    for (const std::string &c : f.candidates)
        value += c + " ";
    return true;
}

void answerField(std::string &out, const char *label, const MRDFieldText &f, bool withCandidates)
{
    std::string value;
    if (answerValue(f, withCandidates, value))
        out += std::string(label) + " is " + value + "\n";
    else
        out += std::string(label) + " failed\n";
}

} // namespace

int32_t MRDPrintFields(const MRDFieldRecord &r)
{
    const bool passport = r.form == MRD_FORM_PASSPORT;
    if (lv::debugWord() == 0 || (!passport && r.form != MRD_FORM_VISA_A && r.form != MRD_FORM_VISA_B))
        return 0;
    std::string out;
    printField(out, "First Line Country", r.state);
    if (!r.names.empty()) {
        out += "First Line Name Maybe is";
        for (const auto &component : r.names)
            for (const std::string &part : component)
                out += " " + part;
        out += "\n";
    }
    printField(out, "Second Line Passport Number", r.number);
    printField(out, "Second Line Country", r.nationality);
    printField(out, "Second Line Birth", r.birth);
    out += r.sex.accepted && !r.sex.text.empty() ? "Second Line Gender is " + r.sex.text.substr(0, 1) + "\n"
                                                 : "Second Line Gender failed\n";
    printField(out, "Second Line Expiry", r.expiry);
    printField(out, "Second Line Other Message", r.other);
    if (passport)
        for (const std::string &c : r.line2)
            out += "Second Line All Message Maybe is " + c + "\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

int32_t MRDWriteAnswerFile(const MRDFieldRecord &r)
{
    if (lv::debugWord() == 0)
        return 0;
    const std::string dashes(90, '-');
    std::string out = dashes + "\n-----Frist Line-----\n";
    answerField(out, "1.Country", r.state, false);
    if (r.names.empty()) {
        out += "2.Name failed\n";
    } else {
        out += "2.Name is ";
        for (const auto &component : r.names) {
            for (size_t k = 0; k < component.size(); ++k)
                out += (k > 0 ? " " : "") + component[k];
            out += " ";
        }
        out += "\n";
    }
    out += "-----Second Line-----\n";
    answerField(out, "1.PassportNumber", r.number, true);
    answerField(out, "2.Country", r.nationality, false);
    answerField(out, "3.Birth Date", r.birth, true);
    answerField(out, "4.Gender", r.sex, false);
    answerField(out, "5.Expiry Date", r.expiry, true);
    answerField(out, "6.Other Message", r.other, true);
    out += dashes + "\n";
    appendToDebugFile("AnswerOutput.txt", out);
    return 0;
}
