// What the host program tells a user and a script beyond the package: the
// warnings in its one line, --strict, the JSON report checked against the
// fields docs/qvxhost.md documents, batch mode, and the same batch run by
// GNU parallel.
#include "support/outside_readers.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <thread>
#include <regex>
#include <set>

using namespace qvxtest;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using json = nlohmann::json;

namespace {

// One triangle per name; the materials given by name go to the nodes in turn.
std::string triangles(const std::vector<std::string>& names, const std::string& materials = "",
                      const std::vector<std::string>& nodeMaterials = {}) {
    std::string objects, nodes;
    // Appended piece by piece: GCC 12 at -O3 takes a literal joined with a
    // temporary for an overlapping copy.
    for (size_t i = 0; i < names.size(); ++i) {
        std::string id(1, 'o');
        id += std::to_string(i);
        if (i) objects += ',';
        objects.append("\"").append(id).append(
            "\": {\"kind\": \"mesh\", \"mesh\": {\"vertices\": [[0,0,0],[1,0,0],[0,1,0]], "
            "\"faces\": [{\"v\": [0,1,2]}]}}");
        if (i) nodes += ',';
        nodes.append("{\"name\": \"").append(names[i]).append("\", \"object\": \"").append(id).append("\"");
        if (i < nodeMaterials.size())
            nodes.append(", \"material\": \"").append(nodeMaterials[i]).append("\"");
        nodes += "}";
    }
    std::string scene = "{\"objects\": {" + objects + "}";
    if (!materials.empty()) scene += ", \"materials\": {" + materials + "}";
    return scene + ", \"nodes\": [" + nodes + "]}";
}

const char kMissingBitmap[] =
    R"("Gone": {"class": "standard", "maps": {"diffuse": {"type": "bitmap", "file": "absent.png"}}})";
const char kProcedural[] =
    R"("Noise": {"class": "standard", "maps": {"diffuse": {"type": "procedural", "name": "Speckle"}}})";

// The field names of the report, as the table under "## The report" of
// docs/qvxhost.md lists them.
std::set<std::string> documentedFields() {
    const std::string doc = readFile(fs::path(QVX_SOURCE_DIR) / "docs" / "qvxhost.md");
    const size_t start = doc.find("## The report");
    const size_t end = doc.find("\n## ", start + 1);
    const std::string section = doc.substr(start, end - start);
    std::set<std::string> fields;
    const std::regex row(R"(\n\| `([a-z_]+)` \|)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator();
         ++it)
        fields.insert((*it)[1]);
    return fields;
}

std::set<std::string> keysOf(const json& document) {
    std::set<std::string> keys;
    for (auto it = document.begin(); it != document.end(); ++it) keys.insert(it.key());
    return keys;
}

// What every report holds whatever the outcome: the documented fields and
// no others, each of its type.
void expectDocumentedShape(const json& report, const std::string& label) {
    ASSERT_TRUE(report.is_object()) << label;
    EXPECT_EQ(keysOf(report), documentedFields()) << label;
    EXPECT_TRUE(report["status"].is_number_integer()) << label;
    for (const char* text : {"outcome", "input", "message"})
        EXPECT_TRUE(report[text].is_string()) << label << text;
    for (const char* maybe : {"output", "log", "working_folder", "mode", "reason"})
        EXPECT_TRUE(report[maybe].is_null() || report[maybe].is_string()) << label << maybe;
    EXPECT_TRUE(report["packaged"].is_boolean()) << label;
    EXPECT_EQ(keysOf(report["counts"]),
              (std::set<std::string>{"templates", "instances", "geometries", "triangles", "textures"}))
        << label;
    for (const json& w : report["warnings"])
        EXPECT_EQ(keysOf(w), (std::set<std::string>{"kind", "file", "text"}));
    for (const json& s : report["steps"]) EXPECT_EQ(keysOf(s), (std::set<std::string>{"name", "seconds"}));
    for (const json& p : report["programs"])
        EXPECT_EQ(keysOf(p), (std::set<std::string>{"program", "arguments", "status", "error", "seconds"}));
    EXPECT_TRUE(report["seconds"].is_number()) << label;
}

std::vector<std::string> stepNames(const json& report) {
    std::vector<std::string> names;
    for (const json& s : report["steps"]) names.push_back(s["name"]);
    return names;
}

class Told : public ::testing::Test {
protected:
    fs::path writeScene(const std::string& json, const std::string& name = "scene.json") {
        fs::create_directories(root / "scene");
        writeFile(root / "scene" / name, json);
        return root / "scene" / name;
    }
    ProcessResult host(const std::vector<std::string>& args) {
        std::vector<std::string> all{"--no-prompt", "--separate-objects"};
        all.insert(all.end(), args.begin(), args.end());
        return runHost(all, root.path());
    }
    fs::path out() {
        fs::create_directories(root / "out");
        return root / "out";
    }
    TempDir root;
};

// ------------------------------------------------------------- warnings and --strict

TEST_F(Told, TheOneLineCountsTheWarningsAndNamesTheFirst) {
    const struct {
        const char* label;
        std::string scene;
        std::string told;  // between the output and the log
    } cases[] = {
        {"none", triangles({"A"}), ""},
        {"one", triangles({"A", "B"}, kMissingBitmap, {"Gone", "Gone"}),
         " with 1 warning: texture absent.png not found"},
        {"two", triangles({"A", "B"}, std::string(kMissingBitmap) + "," + kProcedural, {"Gone", "Noise"}),
         " with 2 warnings, the first: texture absent.png not found"},
    };
    for (const auto& c : cases) {
        const fs::path package = out() / (std::string(c.label) + ".qvx");
        ProcessResult r = host({writeScene(c.scene).string(), package.string()});
        EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
        EXPECT_EQ(r.err, "qvxhost: package written to " + package.string() + c.told +
                             " (log: " + package.string() + ".log)\n")
            << c.label;
    }
}

// --strict: warnings fail the export, the earlier package stays byte for
// byte and the data stays to look at; without warnings it changes nothing.
TEST_F(Told, StrictFailsAnExportWithWarningsAndKeepsTheEarlierPackage) {
    const fs::path package = out() / "scene.qvx";
    ProcessResult first = host({"--strict", writeScene(triangles({"A"})).string(), package.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string earlier = readFile(package);

    const fs::path warned = writeScene(triangles({"A"}, kMissingBitmap, {"Gone"}));
    ProcessResult r = host({"--strict", warned.string(), package.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const fs::path work = workingFolderIn(out());
    ASSERT_FALSE(work.empty()) << r.err;
    EXPECT_EQ(r.err,
              "qvxhost: export failed: the export had 1 warning: texture absent.png not found (--strict); "
              "the exported data stays in " +
                  work.string() + "/ (log: " + package.string() + ".log)\n");
    EXPECT_EQ(readFile(package), earlier);
    EXPECT_THAT(listFolder(work),
                AllOf(::testing::Contains("A_geom.obj"), ::testing::Contains("content.xml")));
    fs::remove_all(work);

    ProcessResult lenient = host({warned.string(), package.string()});
    EXPECT_EQ(lenient.status, 0) << "without --strict the same scene exports: " << lenient.err;
}

// ------------------------------------------------------------- the report

// The report of a written export, of a failed one and of a refused one:
// the documented fields, read by a JSON parser, with what each run came to.
TEST_F(Told, TheReportHoldsTheDocumentedFieldsForEveryOutcome) {
    ASSERT_GE(documentedFields().size(), 10u) << "the table of docs/qvxhost.md was not found";
    const fs::path scene = writeScene(triangles({"A", "B"}, kMissingBitmap, {"Gone"}));
    const fs::path package = out() / "scene.qvx";

    // Written, the report in a file.
    ProcessResult written = host({"--report", (root / "r.json").string(), scene.string(), package.string()});
    ASSERT_EQ(written.status, 0) << written.err;
    const json ok = json::parse(readFile(root / "r.json"));
    expectDocumentedShape(ok, "written");
    EXPECT_EQ(ok["status"], 0);
    EXPECT_EQ(ok["outcome"], "written");
    EXPECT_EQ(ok["output"], package.string());
    EXPECT_EQ(ok["packaged"], true);
    EXPECT_EQ(ok["log"], package.string() + ".log");
    EXPECT_TRUE(ok["working_folder"].is_null()) << "packed and removed";
    EXPECT_EQ(ok["mode"], "separate-objects");
    EXPECT_EQ("qvxhost: " + ok["message"].get<std::string>() + "\n", written.err);
    EXPECT_EQ(ok["counts"],
              json::parse(R"({"templates":2,"instances":2,"geometries":2,"triangles":2,"textures":0})"))
        << "two nodes, a triangle each";
    ASSERT_EQ(ok["warnings"].size(), 1u);
    EXPECT_EQ(ok["warnings"][0]["kind"], "texture-missing");
    EXPECT_EQ(ok["warnings"][0]["file"], (root / "scene" / "absent.png").string());
    EXPECT_EQ(ok["warnings"][0]["text"], "texture absent.png not found");
    EXPECT_THAT(stepNames(ok),
                ElementsAre("reading the scene", "naming", "instancing", "writing geometry", "packaging"));
    ASSERT_EQ(ok["programs"].size(), 1u);
    EXPECT_THAT(ok["programs"][0]["program"].get<std::string>(), EndsWith("/maxzip.exe"));
    EXPECT_EQ(ok["programs"][0]["status"], 0);

    // Failed (the archiver fails), the report on standard output.
    fs::create_directories(root / "app");
    writeScript(root / "app" / "maxzip.exe", "exit 3\n");
    ProcessResult failed =
        host({"--app-dir", (root / "app").string(), "--report", "-", scene.string(), package.string()});
    EXPECT_EQ(failed.status, 1) << failed.err;
    const json bad = json::parse(failed.out);
    expectDocumentedShape(bad, "failed");
    EXPECT_EQ(bad["status"], 1);
    EXPECT_EQ(bad["outcome"], "failed");
    EXPECT_TRUE(bad["output"].is_null());
    const fs::path work = workingFolderIn(out());
    EXPECT_EQ(bad["working_folder"], work.string() + "/");
    EXPECT_THAT(bad["reason"].get<std::string>(), StartsWith("packaging failed"));
    ASSERT_EQ(bad["programs"].size(), 1u);
    EXPECT_EQ(bad["programs"][0]["status"], 3);

    // Refused: the output folder is not there.
    ProcessResult refused =
        host({"--report", "-", scene.string(), (root / "nowhere" / "scene.qvx").string()});
    EXPECT_EQ(refused.status, 2) << refused.err;
    const json no = json::parse(refused.out);
    expectDocumentedShape(no, "refused");
    EXPECT_EQ(no["outcome"], "refused");
    EXPECT_EQ(no["message"], "the output folder " + (root / "nowhere").string() + " does not exist");
    EXPECT_THAT(no["steps"], IsEmpty());
}

// ------------------------------------------------------------- batch mode

// A batch with inputs that fail among good ones, four at a time: every good
// input gets its package, one line each and a summary, the worst status, and
// one report per input as JSON Lines.
TEST_F(Told, ABatchExportsEveryInputItCanAndTellsEach) {
    std::vector<std::string> inputs;
    for (const char* name : {"a", "b", "c", "d", "e"})
        inputs.push_back(
            writeScene(triangles({std::string("N") + name}), std::string(name) + ".json").string());
    inputs.push_back(writeScene("{\"objects\": ", "broken.json").string());
    inputs.push_back((root / "scene" / "absent.json").string());
    inputs.push_back(writeScene(triangles({"W"}, kMissingBitmap, {"Gone"}), "warned.json").string());
    std::vector<std::string> args{"-j", "4",           "--report", (root / "batch.jsonl").string(),
                                  "-o", out().string()};
    args.insert(args.end(), inputs.begin(), inputs.end());
    ProcessResult r = host(args);
    EXPECT_EQ(r.status, 1) << r.err;

    const std::vector<std::string> lines = splitLines(r.err);
    ASSERT_EQ(lines.size(), inputs.size() + 1) << r.err;
    std::set<std::string> told;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const size_t colon = lines[i].find(": ", 9);
        told.insert(lines[i].substr(9, colon - 9));
    }
    EXPECT_EQ(told, std::set<std::string>(inputs.begin(), inputs.end()));
    EXPECT_EQ(lines.back(), "qvxhost: 8 inputs: 6 written (1 with warnings), 2 failed; the packages are in " +
                                out().string());
    EXPECT_THAT(r.err, HasSubstr("qvxhost: " + inputs[5] + ": " + inputs[5] + ":1:13: syntax error"));
    EXPECT_THAT(r.err,
                HasSubstr("qvxhost: " + inputs[6] + ": " + inputs[6] + ": cannot read the scene file"));
    EXPECT_THAT(
        r.err, HasSubstr("qvxhost: " + inputs[7] + ": package written to " + (out() / "warned.qvx").string() +
                         " with 1 warning: texture absent.png not found"));

    std::map<std::string, json> reports;
    for (const std::string& line : readLines(root / "batch.jsonl")) {
        const json report = json::parse(line);
        expectDocumentedShape(report, line);
        reports[report["input"]] = report;
    }
    ASSERT_EQ(reports.size(), inputs.size());
    for (size_t i = 0; i < 5; ++i) {
        const fs::path package = out() / (fs::path(inputs[i]).stem().string() + ".qvx");
        EXPECT_EQ(reports[inputs[i]]["status"], 0);
        EXPECT_EQ(reports[inputs[i]]["output"], package.string());
        EXPECT_THAT(unzipNames(package), ::testing::Contains("content.xml"));
    }
    EXPECT_EQ(reports[inputs[5]]["status"], 1);
    EXPECT_EQ(reports[inputs[6]]["status"], 1);
    EXPECT_EQ(reports[inputs[7]]["warnings"].size(), 1u);
}

// An interruption of the batch reaches every running export: each says
// what it keeps, no other export starts, and the batch ends by the signal.
TEST_F(Told, AnInterruptedBatchTellsWhatEachExportKept) {
    fs::create_directories(root / "app");
    // It marks its start in the working folder (its current folder), so the
    // interruption comes once the export waits for it.
    writeScript(root / "app" / "maxzip.exe", "touch started\nexec sleep 600\n");
    std::vector<std::string> inputs;
    for (const char* name : {"a", "b", "c"})
        inputs.push_back(writeScene(triangles({name}), std::string(name) + ".json").string());
    std::vector<std::string> argv =
        hostCommand({"--no-prompt", "--app-dir", (root / "app").string(), "-j", "2", "-o", out().string()});
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    Child batch = startProcess({argv, root.path()});
    // Both running exports wait for their archiver.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto folders = [&] {
        size_t n = 0;
        for (const std::string& name : listFolder(out()))
            if (name.rfind("_qvx", 0) == 0 && fs::exists(out() / name / "started")) ++n;
        return n;
    };
    while (folders() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(folders(), 2u) << ::testing::PrintToString(listFolder(out()));
    ::kill(batch.pid, SIGTERM);
    ProcessResult r = finishProcess(batch);
    EXPECT_EQ(r.signal, SIGTERM) << r.err;
    const std::vector<std::string> lines = splitLines(r.err);
    ASSERT_EQ(lines.size(), 3u) << r.err;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_THAT(lines[i],
                    AllOf(::testing::MatchesRegex("qvxhost: .*/[ab]\\.json: interrupted; the working folder "
                                                  ".*/_qvx[0-9_]+/ stays with the data exported so far .*")))
            << r.err;
    EXPECT_EQ(
        lines[2],
        "qvxhost: interrupted; 3 inputs: 0 written, 2 interrupted, 1 not exported; the packages are in " +
            out().string());
    EXPECT_FALSE(fs::exists(out() / "c.qvx.log")) << "no export starts after the interruption";
}

// A batch that cannot be run as asked exports nothing: the folder is not
// there, or two inputs would land on one output.
TEST_F(Told, ABatchThatCannotBeRunExportsNothing) {
    const fs::path a = writeScene(triangles({"A"}), "chair.json");
    fs::create_directories(root / "other");
    writeFile(root / "other" / "chair.json", triangles({"B"}));
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"-o", (root / "missing").string(), a.string()},
         "qvxhost: the output folder " + (root / "missing").string() + " does not exist\n"},
        {{"-o", out().string(), a.string(), (root / "other" / "chair.json").string()},
         "qvxhost: " + a.string() + " and " + (root / "other" / "chair.json").string() +
             " would both be exported to " + (out() / "chair.qvx").string() + "; nothing was exported\n"},
        {{"-j", "0", "-o", out().string(), a.string()}, ""},
        {{"-j", "2", a.string(), (out() / "x.qvx").string()}, ""},
    };
    for (const auto& c : cases) {
        ProcessResult r = host(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        if (!c.said.empty()) {
            EXPECT_EQ(r.err, c.said);
        }
        EXPECT_THAT(listFolder(out()), IsEmpty());
    }
}

// The batch run by GNU parallel as docs/qvxhost.md shows it (the machines
// given as this one): one export per input, a report file beside each input,
// parallel's status the number of failed exports.
TEST_F(Told, GnuParallelRunsTheBatchAsDocumented) {
    if (!fs::exists("/usr/bin/parallel"))
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup installs it)";
    std::vector<std::string> inputs;
    for (const char* name : {"one", "two", "three"})
        inputs.push_back(writeScene(triangles({name}), std::string(name) + ".json").string());
    inputs.push_back(writeScene("not json", "bad.json").string());
    std::vector<std::string> argv{"/usr/bin/parallel",
                                  "--will-cite",
                                  "--sshlogin",
                                  "2/:",
                                  (binDir() / "qvxhost").string(),
                                  "--no-prompt",
                                  "--report",
                                  "{.}.qvx.json",
                                  "{}",
                                  out().string() + "/{/.}.qvx",
                                  ":::"};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    ProcessResult r = runProcess(argv, root.path());
    EXPECT_EQ(r.status, 1) << "one export failed: " << r.err;
    for (const std::string& input : inputs) {
        const fs::path stem = fs::path(input).replace_extension();
        const json report = json::parse(readFile(stem.string() + ".qvx.json"));
        expectDocumentedShape(report, input);
        const bool good = stem.filename() != "bad";
        EXPECT_EQ(report["status"], good ? 0 : 1) << input;
        if (good) {
            EXPECT_THAT(unzipNames(out() / (stem.filename().string() + ".qvx")),
                        ::testing::Contains("content.xml"));
        }
    }
}

}  // namespace
