// eolfix's conversions against references that take one byte (or one 16-bit
// unit) at a time: the UTF-16 routine in pieces cut anywhere, and the program
// itself over random files, some larger than its block, in every style.
#include <eolconv.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "eolfix/names.h"
#include "eolfix/utf16.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using eolconv::fix::Counts;

constexpr std::uint8_t cr = 0x0D;
constexpr std::uint8_t lf = 0x0A;
constexpr std::array<int, 3> styles{EOLCONV_DOS, EOLCONV_MAC, EOLCONV_UNIX};

void put_terminator(int style, std::vector<std::uint16_t>& out) {
    if (style != EOLCONV_UNIX) {
        out.push_back(cr);
    }
    if (style != EOLCONV_MAC) {
        out.push_back(lf);
    }
}

// Whole units, converted: CR LF, lone CR and lone LF each one terminator.
std::vector<std::uint16_t> reference_units(const std::vector<std::uint16_t>& in, int style,
                                           Counts& counts) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == cr && i + 1 < in.size() && in[i + 1] == lf) {
            ++counts.crlf;
            ++i;
            put_terminator(style, out);
        } else if (in[i] == cr || in[i] == lf) {
            ++(in[i] == cr ? counts.cr : counts.lf);
            put_terminator(style, out);
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

Bytes encode(const std::vector<std::uint16_t>& units, bool big_endian) {
    Bytes out;
    for (const std::uint16_t unit : units) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        out.push_back(big_endian ? high : low);
        out.push_back(big_endian ? low : high);
    }
    return out;
}

// Bytes, converted one at a time, SUB and NUL being data like any other byte.
Bytes reference_bytes(const Bytes& in, int style, Counts& counts) {
    Bytes out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const bool pair = in[i] == cr && i + 1 < in.size() && in[i + 1] == lf;
        if (pair || in[i] == cr || in[i] == lf) {
            ++(pair ? counts.crlf : in[i] == cr ? counts.cr : counts.lf);
            i += pair ? 1 : 0;
            if (style != EOLCONV_UNIX) {
                out.push_back(cr);
            }
            if (style != EOLCONV_MAC) {
                out.push_back(lf);
            }
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

TEST(EolfixUtf16, MatchesTheReferenceInPiecesCutAnywhere) {
    std::mt19937 random(23);
    // CR and LF as units, and as halves of other units, which stay as they are.
    const std::array<std::uint16_t, 7> alphabet{cr, lf, 0x0D0A, 0x0A0D, 0x0D00, 0x0A00, 0x0041};
    for (int round = 0; round < 3000; ++round) {
        const bool big_endian = (round & 1) != 0;
        const int style = styles[static_cast<std::size_t>(round) % styles.size()];
        std::vector<std::uint16_t> units(random() % 40);
        for (std::uint16_t& unit : units) {
            unit = alphabet[random() % alphabet.size()];
        }
        Bytes in = encode(units, big_endian);
        Counts want_counts;
        Bytes want = encode(reference_units(units, style, want_counts), big_endian);
        if (random() % 4 == 0) {  // an odd last byte is copied as it is
            in.push_back(cr);
            want.push_back(cr);
        }

        eolconv::fix::Utf16State state{big_endian, style};
        eolconv::fix::Utf16State counter{big_endian, style};
        Counts counts;
        Bytes got;
        for (std::size_t at = 0; at < in.size();) {
            const std::size_t size = std::min<std::size_t>(random() % 6, in.size() - at);
            const std::span piece(in.data() + at, size);
            Bytes out(eolconv::fix::utf16_bound(size));
            out.resize(eolconv::fix::utf16_convert(state, piece, out.data()));
            got.insert(got.end(), out.begin(), out.end());
            eolconv::fix::utf16_count(counter, piece, counts);
            at += size;
        }
        std::uint8_t last = 0;
        if (eolconv::fix::utf16_finish(state, &last) == 1) {
            got.push_back(last);
        }
        eolconv::fix::utf16_count_finish(counter, counts);
        ASSERT_EQ(got, want) << "round " << round;
        ASSERT_EQ(counts.crlf, want_counts.crlf) << "round " << round;
        ASSERT_EQ(counts.cr, want_counts.cr) << "round " << round;
        ASSERT_EQ(counts.lf, want_counts.lf) << "round " << round;
    }
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),  // NOLINT: bytes as chars
              static_cast<std::streamsize>(bytes.size()));
}

// Random files, mostly short, some past the program's 256 KiB block, heavy
// in CR, LF, SUB and NUL; a few UTF-16 ones with a byte-order mark. Two
// large ones start with more than a block of LF text, so that a file found
// out of style only after its first block is converted too.
std::vector<Bytes> random_files(std::mt19937& random) {
    const std::array<std::uint8_t, 8> alphabet{cr, lf, cr, lf, 0x1A, 0x00, 'a', 0xFF};
    std::vector<Bytes> files;
    for (int i = 0; i < 40; ++i) {
        const std::size_t size =
            i % 8 == 0 ? 262144 - 3 + random() % 600000 : static_cast<std::size_t>(random() % 3000);
        Bytes bytes(size);
        for (std::uint8_t& byte : bytes) {
            byte = alphabet[random() % alphabet.size()];
        }
        if (i % 16 == 8) {
            for (std::size_t at = 0; at < std::min<std::size_t>(size, 300000); ++at) {
                bytes[at] = at % 2 == 0 ? 'a' : lf;
            }
        }
        if (i % 10 == 3 && size >= 2) {
            bytes[0] = 0xFF;
            bytes[1] = 0xFE;
        } else if (!bytes.empty()) {
            bytes[0] = 'x';  // no byte-order mark by chance
        }
        files.push_back(std::move(bytes));
    }
    return files;
}

Bytes expected(const Bytes& in, int style, Counts& counts) {
    if (in.size() >= 2 && in[0] == 0xFF && in[1] == 0xFE) {
        std::vector<std::uint16_t> units;
        for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
            units.push_back(static_cast<std::uint16_t>(in[i] | in[i + 1] << 8));
        }
        Bytes out = encode(reference_units(units, style, counts), false);
        if (in.size() % 2 != 0) {
            out.push_back(in.back());
        }
        return out;
    }
    return reference_bytes(in, style, counts);
}

int run(const std::string& arguments, const std::filesystem::path& output) {
    const std::string command =
        std::string(EOLFIX_PROGRAM) + " " + arguments + " >" + output.string() + " 2>&1";
    const int status =
        std::system(command.c_str());  // NOLINT(cert-env33-c): the program under test
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names as shown: a name that could forge a line, reach the terminal as a
// control or break a JSON reader is quoted; every other one is left alone.
TEST(EolfixNames, QuotedWhereTheyCouldForgeALineOrReachTheTerminal) {
    struct Case {
        std::string name;
        std::string quoted;
        std::string json;
    };
    const std::vector<Case> cases{
        {"plain.txt", "plain.txt", R"("path":"plain.txt")"},
        {R"(sp ace 'q' "dq" \)", R"(sp ace 'q' "dq" \)", R"("path":"sp ace 'q' \"dq\" \\")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"path\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"a\nb", R"($'a\nb')", R"("path":"a\u000ab")"},
        {"x\r\t\x1b[2J\a\b\f\v", R"($'x\r\t\e[2J\a\b\f\v')",
         R"("path":"x\u000d\u0009\u001b[2J\u0007\u0008\u000c\u000b")"},
        {"it's\n", R"($'it\'s\n')", R"("path":"it's\u000a")"},
        {"back\\slash\x01", R"($'back\\slash\x01')", R"("path":"back\\slash\u0001")"},
        {"del\x7f", R"($'del\x7f')", R"("path":"del\u007f")"},
        // C1 controls as UTF-8 (U+0085, U+009B); U+00A0 is printable.
        {"c1\xc2\x85\xc2\x9b", R"($'c1\xc2\x85\xc2\x9b')", R"("path":"c1\u0085\u009b")"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0", "\"path\":\"nbsp\xc2\xa0\""},
        // Not UTF-8: a stray byte, an overlong '/', a surrogate, past
        // U+10FFFF, a sequence cut short.
        {"latin1-\xe9", R"($'latin1-\xe9')",
         R"("path":"latin1-\ufffd","path_bytes":"6c6174696e312de9")"},
        {"\xc0\xaf", R"($'\xc0\xaf')", R"("path":"\ufffd\ufffd","path_bytes":"c0af")"},
        {"\xed\xa0\x80", R"($'\xed\xa0\x80')",
         R"("path":"\ufffd\ufffd\ufffd","path_bytes":"eda080")"},
        {"\xf4\x90\x80\x80", R"($'\xf4\x90\x80\x80')",
         "\"path\":\"\\ufffd\\ufffd\\ufffd\\ufffd\",\"path_bytes\":"
         "\"f4908080\""},
        {"cut\xe2\x82", R"($'cut\xe2\x82')",
         R"("path":"cut\ufffd\ufffd","path_bytes":"637574e282")"},
        // A name that looks quoted already is quoted, so that no name can pass
        // for another.
        {"$'a\\nb'", R"($'$\'a\\nb\'')", R"("path":"$'a\\nb'")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eolconv::fix::quoted_name(c.name), c.quoted) << c.name;
        EXPECT_EQ(eolconv::fix::json_name("path", c.name), c.json) << c.name;
    }
    EXPECT_EQ(eolconv::fix::one_line("cannot open \xe9\n: gone\x1b"),
              R"(cannot open \xe9\x0a: gone\x1b)");
}

TEST(EolfixProgram, RandomFilesMatchTheReferenceInEveryStyle) {
    std::string folder_template =
        (std::filesystem::temp_directory_path() / "eolfix-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
    const std::filesystem::path root(folder_template);
    std::mt19937 random(2026);
    const std::vector<Bytes> files = random_files(random);
    const std::array<const char*, 3> names{"crlf", "cr", "lf"};
    for (std::size_t s = 0; s < styles.size(); ++s) {
        const std::filesystem::path tree = root / names[s];
        std::filesystem::create_directories(tree);
        for (std::size_t i = 0; i < files.size(); ++i) {
            write_file(tree / "f" += std::to_string(i), files[i]);
        }
        const std::string args = std::string("--binary --no-sync -j 3 --to ") + names[s] + " ";
        ASSERT_EQ(run("--binary -j 3 --json " + tree.string(), root / "stats"), 0);
        ASSERT_EQ(run(args + tree.string(), root / "log"), 0);
        ASSERT_EQ(run(args + "--check " + tree.string(), root / "log"), 0);
        const Bytes stats = read_file(root / "stats");
        const std::string stats_text(stats.begin(), stats.end());
        for (std::size_t i = 0; i < files.size(); ++i) {
            Counts counts;
            const Bytes want = expected(files[i], styles[s], counts);
            ASSERT_EQ(read_file(tree / ("f" + std::to_string(i))), want)
                << "file " << i << " in style " << names[s];
            const std::string line = std::string(R"("crlf":)") + std::to_string(counts.crlf) +
                                     R"(,"cr":)" + std::to_string(counts.cr) + R"(,"lf":)" +
                                     std::to_string(counts.lf) + "}";
            const std::string path = (tree / ("f" + std::to_string(i))).string();
            const std::size_t at = stats_text.find("\"" + path + "\"");
            ASSERT_NE(at, std::string::npos) << path;
            EXPECT_EQ(stats_text.substr(stats_text.find(R"("crlf":)", at), line.size()), line)
                << path;
        }
    }
    std::filesystem::remove_all(root);
}

// EditorConfig answers are kept per folder and class of names (the
// sections whose pattern matches): the same as asking the library for each
// name, on random patterns and names. The second tree has a section that
// eolfix does not match itself (and that matches nothing), which makes it
// ask the library for every name.
TEST(EolfixProgram, EditorConfigAnswersPerFolderMatchTheLibraryAskedPerName) {
    std::string version_file =
        (std::filesystem::temp_directory_path() / "eolfix-v-XXXXXX").string();
    const int fd = mkstemp(version_file.data());
    ASSERT_GE(fd, 0);
    (void)close(fd);
    (void)run("--version", version_file);
    const Bytes version = read_file(version_file);
    std::filesystem::remove(version_file);
    if (std::string(version.begin(), version.end()).find("with EditorConfig") ==
        std::string::npos) {
        GTEST_SKIP() << "eolfix is built without EditorConfig";
    }
    std::string folder_template =
        (std::filesystem::temp_directory_path() / "eolfix-ec-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
    const std::filesystem::path root(folder_template);
    std::mt19937 random(30);
    const std::vector<std::string> name_parts{"a",  "b",  ".", "c", "-",  "\xc3\xa9",
                                              "ab", ".c", "x", "1", "{x}"};
    const std::vector<std::string> pattern_parts{"a", "b",     ".",       "c",       "*",
                                                 "?", "{a,b}", "{.c,x,}", "\xc3\xa9"};
    // Each of the last rounds adds one thing that eolfix leaves to the
    // library: a class, a range, a brace without a comma, "**" (which reaches
    // into the folder below), an escape. Taken for simple, it gives other
    // answers.
    const std::vector<std::string> outside{"[ab]", "{1..3}", "{x}", "b**", "\\a"};
    const std::array<const char*, 3> values{"lf", "crlf", "cr"};  // cr last
    const auto pick = [&random](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };
    std::string all;
    const int rounds = 4 + static_cast<int>(outside.size());
    for (int round = 0; round < rounds; ++round) {
        // Every other round starts with a byte-order mark, which the
        // library's parser skips, before a section of its own.
        std::string config =
            round % 2 == 0 ? "root = true\n" : "\xef\xbb\xbf[*c]\nend_of_line = crlf\n";
        for (int section = 0; section < 12; ++section) {
            std::string pattern;
            for (std::size_t n = 1 + pick(4); n > 0; --n) {
                pattern += pattern_parts[pick(pattern_parts.size())];
            }
            // cr is the last section's alone in the last rounds.
            config += "[" + pattern + "]\nend_of_line = " +
                      values[pick(round < 4 ? values.size() : values.size() - 1)] + "\n";
        }
        if (round >= 4) {
            // Last, so that its answer stands for every name it matches.
            config += "[" + outside[static_cast<std::size_t>(round - 4)] + "*]\nend_of_line = cr\n";
        }
        std::set<std::string> names;
        while (names.size() < 150) {
            std::string name;
            for (std::size_t n = 1 + pick(5); n > 0; --n) {
                name += name_parts[pick(name_parts.size())];
            }
            names.insert(name);
        }
        std::string outputs[2];
        for (int tree = 0; tree < 2; ++tree) {
            const std::filesystem::path folder = root / (tree == 0 ? "by-class" : "by-name");
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            const std::string extra = tree == 0 ? "" : "[never/**]\nend_of_line = lf\n";
            write_file(folder / ".editorconfig", Bytes(config.begin(), config.end()));
            std::ofstream(folder / ".editorconfig", std::ios::app) << extra;
            // Every third name in a folder below, which has no .editorconfig
            // of its own.
            std::filesystem::create_directories(folder / "below");
            std::size_t index = 0;
            for (const std::string& name : names) {
                const std::filesystem::path where = index++ % 3 == 0 ? folder / "below" : folder;
                write_file(where / name, Bytes{'a', cr, lf, 'b', cr, 'c', lf});
            }
            (void)run("--check --json -j 3 " + folder.string(), root / "out");
            const Bytes out = read_file(root / "out");
            outputs[tree] = std::string(out.begin(), out.end());
            for (std::size_t at; (at = outputs[tree].find(folder.string())) != std::string::npos;) {
                outputs[tree].replace(at, folder.string().size(), "TREE");
            }
        }
        ASSERT_EQ(outputs[0], outputs[1]) << config;
        all += outputs[0];
    }
    // The rounds gave every answer.
    for (const char* seen : {R"("to":"lf")", R"("to":"crlf")", R"("to":"cr")"}) {
        EXPECT_NE(all.find(seen), std::string::npos) << seen;
    }
    std::size_t records = 0;
    for (std::size_t at = 0; (at = all.find("would_convert", at)) != std::string::npos; ++at) {
        ++records;
    }
    EXPECT_LT(records, static_cast<std::size_t>(rounds) * 150U) << "every name had a style";
    std::filesystem::remove_all(root);
}

}  // namespace
