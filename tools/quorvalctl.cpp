// quorvalctl: posts commands into a running engine's command ring and prints
// each integer result on its own line.
//
//   quorvalctl [options] KIND NAME [INDEX [P1 [P2 [P3 [P4]]]]]
//   quorvalctl [options] -f FILE        one command per line ('#' comments)
//   quorvalctl [options] -f - | -       the same from standard input
//   quorvalctl [options] --resume       skip the command the runner stopped at
//
// The ring is named by QUORVAL_RING, else the per-user default. An engine
// that is still starting is waited for, up to the timeout (--no-wait: not).
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/ring.h"
#include "core/command_args.h"
#include "interaction/frame_channel.h"
#include "platform/files.h"
#include "platform/process_info.h"
#include "platform/shared_ring.h"

namespace {

enum ExitCode {
    ExitOk = 0,
    ExitUsage = 1,      // bad arguments or script
    ExitNoEngine = 2,   // no engine runs on the ring
    ExitTimeout = 3,    // no answer in time
    ExitStopped = 4,    // the runner stopped on an unrecognised command
    ExitDumpFailed = 5, // --dump: the engine wrote no scene, or it could not be fetched
};

constexpr int kDefaultTimeoutMs = 60000;

using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage: quorvalctl [--timeout MS] [--no-wait] KIND NAME [INDEX [P1 [P2 [P3 [P4]]]]]\n"
    "       quorvalctl [--timeout MS] [--no-wait] -f FILE   (one command per line, '#' comments;\n"
    "                                                      FILE - or a bare - : standard input)\n"
    "       quorvalctl [--timeout MS] [--no-wait] --resume  (skip the command the runner stopped at)\n"
    "       quorvalctl [--timeout MS] [--no-wait] --dump FILE (the live scene as a script; - for standard output)\n"
    "       quorvalctl [--timeout MS] --frame FILE.ppm      (the next finished frame as a PPM image)\n"
    "       quorvalctl --kinds                              (the kind words and their numbers)\n"
    "KIND: a number or scene, object, texgfx, water, particle, flare, light, skybox,\n"
    "      framer, deform, radio, bloom, blur, shadow, csg, fluid, glow, load, delete,\n"
    "      new, status. NAME: at most 22 characters (\"\" for an empty name).\n"
    "A script line 'sleep MS' waits until the commands before it are answered,\n"
    "      then MS milliseconds (0 to 3600000), before the next command is posted.\n"
    "--timeout: how long to wait for an engine that is still starting, and for\n"
    "      each answer (default 60000 ms). A command that times out stays queued\n"
    "      and still runs once the engine gets to it.\n"
    "--no-wait: exit at once (code 2) when no engine runs on the ring.\n"
    "The ring is QUORVAL_RING when set, else the per-user default.\n";

constexpr int kMaxSleepMs = 3600 * 1000;

struct Command {
    ScriptCommand slot;
    std::string where;  // for messages: the command itself, or "FILE:LINE"
    int sleepMs = -1;   // a script's "sleep MS" line: no slot, only a pause
};

// The kind words of scripts; Python's client holds the same table.
const struct {
    const char* word;
    uint8_t kind;
} kKinds[] = {{"scene", 0},   {"object", 1},  {"texgfx", 2}, {"water", 3},   {"particle", 4}, {"flare", 5},
              {"light", 6},   {"skybox", 7},  {"framer", 8}, {"deform", 9},  {"radio", 10},   {"bloom", 11},
              {"blur", 12},   {"shadow", 13}, {"csg", 14},   {"fluid", 15},  {"glow", 16},    {"load", 50},
              {"delete", 51}, {"new", 52},    {"status", 53}};

bool parseKind(const char* word, uint8_t* kind) {
    for (const auto& k : kKinds)
        if (strcmp(word, k.word) == 0) return *kind = k.kind, true;
    char* end = nullptr;
    errno = 0;
    long n = strtol(word, &end, 10);
    // 99 marks a free slot: such a command would never be run.
    if (errno || end == word || *end || n < 0 || n > 255 || n == kSlotFree) return false;
    *kind = uint8_t(n);
    return true;
}

bool parseFloat(const char* word, float* out) {
    char* end = nullptr;
    errno = 0;
    float v = strtof(word, &end);
    if (end == word || *end) return false;
    *out = v;
    return true;
}

// One command from its words; false with a message on stderr.
bool parseCommand(const std::vector<std::string>& words, const std::string& where, Command* c) {
    if (words.size() < 2 || words.size() > 7) {
        fprintf(stderr, "quorvalctl: %s: expected KIND NAME [INDEX [P1 [P2 [P3 [P4]]]]]\n", where.c_str());
        return false;
    }
    memset(&c->slot, 0, sizeof c->slot);
    c->where = where;
    if (!parseKind(words[0].c_str(), &c->slot.kind)) {
        fprintf(stderr, "quorvalctl: %s: unknown kind '%s'\n", where.c_str(), words[0].c_str());
        return false;
    }
    std::string name = words[1] == "\"\"" ? "" : words[1];
    if (name.size() > size_t(kCommandNameSize - 1)) {
        fprintf(stderr, "quorvalctl: %s: name '%s' is longer than %d characters\n", where.c_str(), name.c_str(),
                kCommandNameSize - 1);
        return false;
    }
    memcpy(c->slot.name, name.c_str(), name.size());
    float* values[5] = {&c->slot.value, &c->slot.p1, &c->slot.p2, &c->slot.p3, &c->slot.p4};
    for (size_t i = 2; i < words.size(); ++i) {
        if (!parseFloat(words[i].c_str(), values[i - 2])) {
            fprintf(stderr, "quorvalctl: %s: '%s' is not a number\n", where.c_str(), words[i].c_str());
            return false;
        }
        // "nan", "inf" and numbers beyond the float range (1e999) read as
        // numbers, but name no slot and no value the engine could use.
        if (!std::isfinite(*values[i - 2])) {
            fprintf(stderr, "quorvalctl: %s: '%s' is not a finite number\n", where.c_str(), words[i].c_str());
            return false;
        }
    }
    return true;
}

// "sleep MS": not a command for the engine, so no kind word can be "sleep".
bool parseSleep(const std::vector<std::string>& words, const std::string& where, Command* c) {
    float ms = 0;
    if (words.size() != 2 || !parseFloat(words[1].c_str(), &ms) || !(ms >= 0 && ms <= float(kMaxSleepMs))) {
        fprintf(stderr, "quorvalctl: %s: expected sleep MS (milliseconds, 0 to %d)\n", where.c_str(), kMaxSleepMs);
        return false;
    }
    c->where = where;
    c->sleepMs = int(ms);
    return true;
}

std::vector<std::string> splitWords(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p || *p == '#') break;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        words.emplace_back(start, size_t(p - start));
    }
    return words;
}

// The whole script is checked before anything is posted, so a typo on a
// later line does not leave the scene half changed.
bool readScript(FILE* f, const char* label, std::vector<Command>* out) {
    char line[1024];
    int number = 0;
    bool ok = true;
    while (fgets(line, sizeof line, f)) {
        ++number;
        size_t n = strlen(line);
        if (n == sizeof line - 1 && line[n - 1] != '\n' && !feof(f)) {
            fprintf(stderr, "quorvalctl: %s:%d: line too long\n", label, number);
            return false;
        }
        std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        Command c;
        std::string where = std::string(label) + ":" + std::to_string(number);
        if (words[0] == "sleep") {
            if (!parseSleep(words, where, &c))
                ok = false;
            else
                out->push_back(c);
            continue;
        }
        if (!parseCommand(words, where, &c))
            ok = false;
        else
            out->push_back(c);
    }
    return ok;
}

class Session {
public:
    char ringName[kRingNameSize] = {};
    RingProducer producer;
    // Long enough for the first frames of a loaded machine; a command that
    // times out still runs later, so a short limit invites duplicates.
    int timeoutMs = kDefaultTimeoutMs;

    // Without --no-wait an engine that is still starting is waited for: no
    // ring yet, a ring still being set up, or one left by a stopped engine
    // (the next engine on the name replaces it, so it is opened afresh).
    bool waitForEngine = true;

    int connect() {
        const Clock::time_point start = Clock::now();
        for (;;) {
            int status = openProducer(ringName, &producer);
            bool stale = false;
            if (status == ProducerOk) {
                if (engineAlive(&producer)) return ExitOk;
                status = ProducerNoEngine;
                stale = true;
            }
            bool waitable = status == ProducerNotReady || (status == ProducerNoEngine && waitForEngine);
            if (waitable && Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
                platform::pauseMs(20);
                continue;
            }
            if (status == ProducerNoEngine) return reportNoEngine(stale);
            return reportOpenFailure(status);
        }
    }

    int reportNoEngine(bool stale) {
        fprintf(stderr, "quorvalctl: no engine running (%s %s", stale ? "the command ring" : "no command ring",
                ringName);
        if (stale) fprintf(stderr, " was left by a stopped engine");
        if (waitForEngine) fprintf(stderr, "; waited %d ms for one to start", timeoutMs);
        fprintf(stderr, ")\n");
        return ExitNoEngine;
    }

    int reportOpenFailure(int status) {
        switch (status) {
        case ProducerNotReady:
            fprintf(stderr, "quorvalctl: timed out waiting for the engine to set up the command ring %s\n", ringName);
            return ExitTimeout;
        case ProducerForeign:
            fprintf(stderr, "quorvalctl: the command ring %s is not private to this user\n", ringName);
            return ExitNoEngine;
        case ProducerBadFormat:
            fprintf(stderr, "quorvalctl: the command ring %s has another layout or format version than %u\n",
                    ringName, kRingVersion);
            return ExitNoEngine;
        default:
            fprintf(stderr, "quorvalctl: cannot open the command ring %s: %s\n", ringName, strerror(errno));
            return ExitNoEngine;
        }
    }

    int stoppedMessage() {
        const CommandQueue* q = producer.queue;
        uint32_t r = loadReadIndex(q->header) % kRingSlots;
        char name[kCommandNameSize + 1] = {};
        memcpy(name, q->slots[r].name, kCommandNameSize);
        fprintf(stderr,
                "quorvalctl: the runner stopped at the unrecognised command <%s> (slot %u); "
                "'quorvalctl --resume' skips it\n",
                name, r);
        return ExitStopped;
    }

    bool runnerStopped() const { return !loadActive(producer.queue->header); }

    int engineGone(const Command& c) {
        fprintf(stderr, "quorvalctl: %s: the engine exited before answering\n", c.where.c_str());
        return ExitNoEngine;
    }

    // The script, pipelined: as many commands in the ring as this producer's
    // share of slots allows, results read and printed in script order. The
    // runner consumes slots in ring order, so only the oldest command in
    // flight is watched. Sleeps are never in flight: posting stops at one
    // until the commands before it are answered.
    int run(const std::vector<Command>& commands) {
        int code = connect();
        if (code != ExitOk) return code;
        const size_t n = commands.size();
        std::vector<int> slotOf(n, -1);
        size_t posted = 0, answered = 0;
        Clock::time_point lastProgress = Clock::now();
        int pollCount = 0;
        while (answered < n) {
            bool progress = false;
            float result = 0;
            while (answered < posted && slotState(&producer, slotOf[answered], &result) == SlotConsumed) {
                printf("%d\n", truncArg(result));
                releaseClaim(&producer, slotOf[answered]);
                ++answered;
                progress = true;
            }
            if (answered == n) break;
            // Stopped at our oldest command or at an earlier one. Answers that
            // came just before the stop were read above, as the loop reads
            // them before it looks at the runner.
            if (runnerStopped()) {
                if (answered < posted && slotState(&producer, slotOf[answered], &result) == SlotConsumed) continue;
                return stopped(commands, slotOf, answered, posted);
            }
            while (posted < n) {
                // A pause is a barrier: it starts once everything before it
                // is answered, so "save" after it shows what ran before.
                if (commands[posted].sleepMs >= 0) {
                    if (answered < posted) break;
                    fflush(stdout);
                    platform::pauseMs(unsigned(commands[posted].sleepMs));
                    ++posted, ++answered;
                    progress = true;
                    continue;
                }
                int slot = -1;
                if (postCommand(&producer, commands[posted].slot, &slot) != PostDone) break;
                slotOf[posted++] = slot;
                progress = true;
            }
            if (progress) {
                fflush(stdout);
                lastProgress = Clock::now();
                continue;
            }
            if (++pollCount % 100 == 0 && !engineAlive(&producer))
                return engineGone(commands[answered < posted ? answered : posted]);
            if (Clock::now() - lastProgress >= std::chrono::milliseconds(timeoutMs))
                return timedOut(commands, answered, posted);
            platform::pauseMs(1);
        }
        fflush(stdout);
        return ExitOk;
    }

    // One command at a time would have left everything after the stopped
    // command unposted: the commands in flight behind it are taken back, so
    // that after --resume nothing of the script's rest runs.
    int stopped(const std::vector<Command>& commands, const std::vector<int>& slotOf, size_t answered,
                size_t posted) {
        fflush(stdout);
        if (!engineAlive(&producer)) return engineGone(commands[answered < posted ? answered : posted]);
        if (posted > answered + 1)
            withdrawCommands(&producer, slotOf.data() + answered + 1, int(posted - answered - 1));
        return stoppedMessage();
    }

    int timedOut(const std::vector<Command>& commands, size_t answered, size_t posted) {
        fflush(stdout);
        size_t unposted = commands.size() - posted;
        if (answered == posted) {
            fprintf(stderr, "quorvalctl: %s: the command ring stayed full for %d ms; this command",
                    commands[posted].where.c_str(), timeoutMs);
            if (unposted > 1) fprintf(stderr, " and the %zu after it", unposted - 1);
            fprintf(stderr, " %s not posted\n", unposted > 1 ? "were" : "was");
            return ExitTimeout;
        }
        // Nothing takes a posted command back from a running engine: say so,
        // or a retry would run it twice.
        size_t behind = posted - answered - 1;
        fprintf(stderr,
                "quorvalctl: %s: no answer within %d ms; the command is still queued and will run when the "
                "engine gets to it",
                commands[answered].where.c_str(), timeoutMs);
        if (behind > 0) fprintf(stderr, ", and so will the %zu posted after it", behind);
        fprintf(stderr, " (do not post %s again)", behind > 0 ? "them" : "it");
        if (unposted > 0)
            fprintf(stderr, "; %zu later %s not posted", unposted, unposted == 1 ? "command was" : "commands were");
        fprintf(stderr, "\n");
        return ExitTimeout;
    }

    int resume() {
        int code = connect();
        if (code != ExitOk) return code;
        char skipped[kCommandNameSize + 1];
        int slot = resumeRunner(&producer, skipped);
        if (slot < 0) {
            fprintf(stderr, "quorvalctl: the runner is not stopped; nothing to resume\n");
            return ExitOk;
        }
        fprintf(stderr, "quorvalctl: skipped <%s> in slot %d; the runner resumes\n", skipped, slot);
        return ExitOk;
    }
};

// --dump: the engine writes the scene into its data folder under a name of
// this process's own; the file is read from there, written to FILE and removed.
// The data folder is the engine's --data folder, else "Data" beside its program.
std::string engineDataFolder(int pid) {
    std::vector<std::string> args = platform::processArguments(pid);
    for (size_t k = 1; k + 1 < args.size(); ++k) {
        if (args[k] != "--data") continue;
        std::string folder = args[k + 1];
        if (folder.empty()) break;
        if (folder[0] != '/') folder = platform::processWorkingFolder(pid) + folder;
        return folder.back() == '/' ? folder : folder + "/";
    }
    std::string program = platform::processProgramFolder(pid);
    return program.empty() ? "" : program + "Data/";
}

int dumpScene(Session& session, const char* out) {
    int code = session.connect();
    if (code != ExitOk) return code;
    RingProducer* p = &session.producer;
    int pid = p->queue->header.pid;
    std::string name = "qdump-" + std::to_string(platform::processId());
    ScriptCommand c = {};
    c.kind = 0;
    snprintf(c.name, sizeof c.name, "dump:%s", name.c_str());
    c.value = 1;  // a file of a dead earlier run of this pid may be replaced
    int slot = -1;
    Clock::time_point start = Clock::now();
    while (postCommand(p, c, &slot) != PostDone) {
        if (Clock::now() - start >= std::chrono::milliseconds(session.timeoutMs)) {
            fprintf(stderr, "quorvalctl: --dump: the command ring stayed full for %d ms\n", session.timeoutMs);
            return ExitTimeout;
        }
        platform::pauseMs(1);
    }
    float result = 0;
    for (int polls = 0;; ++polls) {
        int state = slotState(p, slot, &result);
        if (state == SlotConsumed) break;
        if (state == SlotStopped || session.runnerStopped()) return session.stoppedMessage();
        if (polls % 100 == 99 && !engineAlive(p)) {
            fprintf(stderr, "quorvalctl: --dump: the engine exited before answering\n");
            return ExitNoEngine;
        }
        if (Clock::now() - start >= std::chrono::milliseconds(session.timeoutMs)) {
            fprintf(stderr, "quorvalctl: --dump: no answer within %d ms (the dump is still queued)\n",
                    session.timeoutMs);
            return ExitTimeout;
        }
        platform::pauseMs(1);
    }
    releaseClaim(p, slot);
    if (truncArg(result) != 1) {
        fprintf(stderr, "quorvalctl: --dump: the engine could not write the scene into its data folder\n");
        return ExitDumpFailed;
    }
    std::string folder = engineDataFolder(pid);
    std::string path = folder + name + ".txt";
    std::vector<uint8_t> bytes;
    int read = platform::readFileBounded(path.c_str(), folder.c_str(), size_t(1) << 30, &bytes);
    platform::removeFile(path.c_str());
    if (read != platform::FileOk) {
        fprintf(stderr, "quorvalctl: --dump: cannot read %s: %s\n", path.c_str(), platform::fileResultText(read));
        return ExitDumpFailed;
    }
    if (strcmp(out, "-") == 0) {
        fwrite(bytes.data(), 1, bytes.size(), stdout);
        fflush(stdout);
        return ExitOk;
    }
    int written = platform::writeFileAtomic(out, bytes.data(), bytes.size(), true, nullptr);
    if (written != platform::FileOk) {
        fprintf(stderr, "quorvalctl: --dump: cannot write %s: %s\n", out, platform::fileResultText(written));
        return ExitDumpFailed;
    }
    return ExitOk;
}

bool parseTimeout(const char* text, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno || end == text || *end || v < 1 || v > 3600 * 1000) return false;
    *out = int(v);
    return true;
}

// --frame: the next finished frame from the engine's frame channel, written
// whole as a binary PPM (the file appears complete or not at all).
int writeFrame(const char* ring, const char* path, int timeoutMs) {
    FrameImage frame;
    int result = readFrame(ring, false, timeoutMs, &frame);
    if (result != FrameOk) {
        fprintf(stderr, "quorvalctl: %s\n", frameResultText(result));
        return result == FrameNoEngine ? ExitNoEngine : result == FrameTimedOut ? ExitTimeout : ExitUsage;
    }
    char head[64];
    int n = snprintf(head, sizeof head, "P6\n%d %d\n255\n", frame.width, frame.height);
    std::vector<uint8_t> bytes(head, head + n);
    bytes.insert(bytes.end(), frame.rgb.begin(), frame.rgb.end());
    int written = platform::writeFileAtomic(path, bytes.data(), bytes.size(), true, nullptr);
    if (written != platform::FileOk) {
        fprintf(stderr, "quorvalctl: cannot write %s: %s\n", path, platform::fileResultText(written));
        return ExitUsage;
    }
    printf("%d %d\n", frame.width, frame.height);
    return ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    Session session;
    int i = 1;
    bool resume = false;
    const char* file = nullptr;
    const char* dumpFile = nullptr;
    const char* frameFile = nullptr;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; ++i) {
        if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            if (!parseTimeout(argv[++i], &session.timeoutMs)) {
                fprintf(stderr, "quorvalctl: --timeout wants milliseconds (1 to 3600000)\n");
                return ExitUsage;
            }
        } else if (strcmp(argv[i], "--no-wait") == 0) {
            session.waitForEngine = false;
        } else if (strcmp(argv[i], "--frame") == 0 && i + 1 < argc) {
            frameFile = argv[++i];
        } else if (strcmp(argv[i], "--resume") == 0) {
            resume = true;
        } else if (strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
            file = argv[++i];
        } else if (strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dumpFile = argv[++i];
        } else if (strcmp(argv[i], "-f") == 0 || strcmp(argv[i], "--timeout") == 0 ||
                   strcmp(argv[i], "--dump") == 0 || strcmp(argv[i], "--frame") == 0) {
            fprintf(stderr, "quorvalctl: %s wants a value\n%s", argv[i], kUsage);
            return ExitUsage;
        } else if (strcmp(argv[i], "--kinds") == 0) {
            for (const auto& k : kKinds) printf("%s %d\n", k.word, k.kind);
            return ExitOk;
        } else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsage, stdout);
            return ExitOk;
        } else {
            // Negative numbers are arguments, not options.
            float ignored;
            if (parseFloat(argv[i], &ignored)) break;
            fprintf(stderr, "quorvalctl: unknown option %s\n%s", argv[i], kUsage);
            return ExitUsage;
        }
    }
    // "-f -" and a bare "-" both name standard input.
    bool fromStdin = file && strcmp(file, "-") == 0;
    if (fromStdin) file = nullptr;
    if (!file && !fromStdin && i < argc && strcmp(argv[i], "-") == 0) {
        fromStdin = true;
        ++i;
    }
    if (!ringName(session.ringName, sizeof session.ringName)) {
        fprintf(stderr, "quorvalctl: QUORVAL_RING must be a plain name of letters, digits, '.', '_' and '-'\n");
        return ExitUsage;
    }
    if (dumpFile) {
        if (i < argc || file || fromStdin || resume || frameFile) {
            fprintf(stderr, "quorvalctl: --dump takes no command\n");
            return ExitUsage;
        }
        return dumpScene(session, dumpFile);
    }
    if (frameFile) {
        if (i < argc || file || fromStdin || resume) {
            fprintf(stderr, "quorvalctl: --frame takes no command\n");
            return ExitUsage;
        }
        return writeFrame(session.ringName, frameFile, session.timeoutMs);
    }
    if (resume) {
        if (i < argc || file || fromStdin) {
            fprintf(stderr, "quorvalctl: --resume takes no command\n");
            return ExitUsage;
        }
        return session.resume();
    }

    // Nothing to do: standard input is read only when asked for.
    if (!file && !fromStdin && i == argc) {
        fputs(kUsage, stderr);
        return ExitUsage;
    }
    std::vector<Command> commands;
    if (file || fromStdin) {
        if (i < argc) {
            fprintf(stderr, "quorvalctl: a script and a command on the command line exclude each other\n");
            return ExitUsage;
        }
        FILE* f = file ? fopen(file, "r") : stdin;
        if (!f) {
            fprintf(stderr, "quorvalctl: cannot read %s: %s\n", file, strerror(errno));
            return ExitUsage;
        }
        bool ok = readScript(f, file ? file : "stdin", &commands);
        if (file) fclose(f);
        if (!ok) return ExitUsage;
    } else {
        std::vector<std::string> words(argv + i, argv + argc);
        std::string text;
        for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
        Command c;
        // Messages about it name the command as it was typed.
        if (!parseCommand(words, "'" + text + "'", &c)) {
            fputs(kUsage, stderr);
            return ExitUsage;
        }
        commands.push_back(c);
    }
    return session.run(commands);
}
