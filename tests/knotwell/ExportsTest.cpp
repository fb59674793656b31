// knotwell carries its utility library whole and exports every function of it by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "WavFixtures.h"

namespace {

// Every trace, heap and string function of the library, as its headers declare them.
const char *const kExportedFunctions[] = {
    "TraceInit",
    "TraceTerm",
    "TraceLevelIsEnabled",
    "TraceGetLevel",
    "TraceSetLevel",
    "TraceOutput",
    "TracePrintf",
    "TraceVPrintf",
    "TraceSetCallback",
    "MemInit",
    "MemTerm",
    "MemAllocEx",
    "MemReAllocEx",
    "MemFreeEx",
    "MemSize",
    "StrDup",
    "StrDupFree",
    "StrClean",
    "StrTrimChr",
    "StrTrimChrLeading",
    "StrTrimWhite",
    "StrTrimWhiteLeading",
    "StrTrimQuotes",
    "StrChrCat",
    "StrChrCatLeft",
    "StrInsert",
    "StrSetN",
    "StrSetLastChr",
    "StrGetLastChr",
    "StrCpyXChr",
    "StrGetRowColumnCount",
    "StrGetRow",
    "StrItoA",
    "StrLtoA",
    "StrAtoI",
    "StrAtoL",
};

std::set<std::string> DynamicSymbols()
{
    const std::string program = wavtest::KnotwellProgram();
    wavtest::ProcessResult nm = wavtest::Run({"/usr/bin/nm", "-D", "--defined-only", program});
    EXPECT_EQ(nm.exitCode, 0) << nm.err;
    std::set<std::string> names;
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && (type == "T" || type == "W"))
            names.insert(name);
    }
    return names;
}

TEST(KnotwellExports, EveryTraceMemAndStrFunctionIsExported)
{
    const std::set<std::string> exported = DynamicSymbols();
    for (const char *name : kExportedFunctions)
        EXPECT_TRUE(exported.count(name)) << name << " is not exported";
}

// Nothing else is exported: not the WAV layer, not knotwell's own code or templates it instantiates,
// not the test hook that caps heap capacity.
TEST(KnotwellExports, NothingButTheLibraryFunctionsIsExported)
{
    const std::set<std::string> listed(std::begin(kExportedFunctions), std::end(kExportedFunctions));
    for (const std::string &name : DynamicSymbols())
        EXPECT_TRUE(listed.count(name)) << name << " is exported but is no function of the library";
    EXPECT_FALSE(DynamicSymbols().count("MemTestSetHeapCapacity"));
}

// Whatever the library's headers declare for export is exported too, and listed above.
TEST(KnotwellExports, HeadersDeclareNothingMissingFromTheList)
{
    const std::set<std::string> exported = DynamicSymbols();
    const std::set<std::string> listed(std::begin(kExportedFunctions), std::end(kExportedFunctions));
    const std::string include = wavtest::HarnessVariable("QUILLSONG_SOURCE_DIR") + "/Mortise/include/Mortise/";
    const std::regex declaration(R"(MORTISE_API[^(;]*?\b((Trace|Mem|Str)\w+)\s*\()");
    int found = 0;
    for (const char *header : {"Trace.h", "MemEx.h", "STR.h"}) {
        std::ifstream in(include + header);
        if (!in)
            continue;
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it, ++found) {
            const std::string name = (*it)[1];
            EXPECT_TRUE(listed.count(name)) << name << " is declared in " << header << " but not listed here";
            EXPECT_TRUE(exported.count(name)) << name << " is declared in " << header << " but not exported";
        }
    }
    EXPECT_GT(found, 0) << "no declarations found under " << include;
}

} // namespace
