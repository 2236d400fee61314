// HALVEX_FAULT rules: "call:n:action" entries separated by commas, action "kill" or the
// name of an error kind. Strict parsing: a test setting with a typo must not pass for one
// that injected nothing.
#include "platform/host/faults.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/host/call_names.h"
#include "platform/host/commit_queue.h"
#include "platform/host/errors.h"
#include "runtime/count_of.h"
#include "runtime/error_names.h"

namespace host {

namespace {

// Indexed by HostOperation.
constexpr std::string_view operation_names[] = {"host-flush", "host-rename", "host-piece",
                                                "host-drain"};
static_assert(count_of(operation_names) == host_operation_count);

constexpr size_t rules_max = 32;
// Every call number has a count, and the host operations count after them.
constexpr size_t largest_call_number() {
    uint64_t largest = 0;
    for (const CallName& call : call_names) {
        if (static_cast<uint64_t>(call.number) > largest)
            largest = static_cast<uint64_t>(call.number);
    }
    return largest;
}
constexpr size_t counted_calls = largest_call_number() + 1;
constexpr uint64_t nth_max = 1'000'000'000;

struct FaultRule {
    uint64_t call;
    uint64_t nth;   // 1 for the first call of that kind
    // parse_action stores 0 for kill, and injected_fault tells the two actions apart by that value
    // alone.
    int64_t result; // the failure to report; 0 for kill
};

FaultRule rules[rules_max];
size_t rule_count = 0;
// Pieces are counted on the background writer's thread.
std::atomic<uint64_t> call_counts[counted_calls + host_operation_count];

// A call name, or a host operation's, as the number its count is kept under.
bool counted_number_of(std::string_view name, uint64_t& number) {
    for (size_t i = 0; i < host_operation_count; i++) {
        if (operation_names[i] == name) {
            number = counted_calls + i;
            return true;
        }
    }
    return call_number_of(name, number) && number < counted_calls;
}

// Whether the n-th count of `number` is hit: its result, 0 for kill (which does not
// return), or 1 when no rule hits. A kill at a call of the program comes after every call
// before it has done its work, queued commits too: the kill stands for one at that call.
int64_t hit(uint64_t number) {
    const uint64_t nth = ++call_counts[number];
    for (size_t i = 0; i < rule_count; i++) {
        if (rules[i].call != number || rules[i].nth != nth) continue;
        if (rules[i].result == 0 && number < counted_calls) (void)finish_queued_commits();
        if (rules[i].result == 0) (void)kill(getpid(), SIGKILL); // does not return
        return rules[i].result;
    }
    return 1;
}

// Digits only, so a sign or a space is refused, while leading zeros pass ("007" is 7). Ten digits
// are enough to write nth_max and cannot overflow the 64-bit sum.
bool parse_count(std::string_view text, uint64_t& n) {
    if (text.empty() || text.size() > 10) return false;
    n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n >= 1 && n <= nth_max;
}

bool parse_action(std::string_view text, int64_t& result) {
    if (text == "kill") {
        result = 0;
        return true;
    }
    for (size_t kind = 0; kind < error_kind_count; kind++) {
        // BadHttpAnswer is the updater's own kind, never the kernel's.
        const Text name = error_kind_names[kind];
        if (std::string_view(name.data, name.length) == text &&
            kind != static_cast<size_t>(ErrorKind::BadHttpAnswer)) {
            result = failure(static_cast<ErrorKind>(kind));
            return true;
        }
    }
    return false;
}

// "" or what is wrong with the entry.
std::string parse_rule(std::string_view entry, FaultRule& rule) {
    const size_t first = entry.find(':');
    const size_t second = first == entry.npos ? entry.npos : entry.find(':', first + 1);
    if (second == entry.npos || entry.find(':', second + 1) != entry.npos) {
        return "an entry is call:n:action";
    }
    if (!counted_number_of(entry.substr(0, first), rule.call)) {
        return "no kernel call or host operation named '" + std::string(entry.substr(0, first)) +
               "'";
    }
    if (!parse_count(entry.substr(first + 1, second - first - 1), rule.nth)) {
        return "n is a count from 1";
    }
    if (!parse_action(entry.substr(second + 1), rule.result)) {
        return "the action is kill or an error kind's name such as NoSpaceLeft";
    }
    return "";
}

} // namespace

std::string set_faults(std::string_view setting) {
    rule_count = 0;
    for (std::atomic<uint64_t>& count : call_counts) count = 0;
    if (setting.empty()) return "";
    FaultRule parsed[rules_max];
    size_t count = 0;
    for (size_t start = 0; start <= setting.size();) {
        size_t end = setting.find(',', start);
        if (end == setting.npos) end = setting.size();
        const std::string_view entry = setting.substr(start, end - start);
        if (count == rules_max) return "more than 32 entries";
        if (std::string problem = parse_rule(entry, parsed[count]); !problem.empty()) {
            return problem + " in '" + std::string(entry) + "'";
        }
        count++;
        start = end + 1;
    }
    for (size_t i = 0; i < count; i++) rules[i] = parsed[i];
    rule_count = count;
    return "";
}

int64_t injected_fault(uint64_t number) {
    if (number >= counted_calls) return 0;
    const int64_t result = hit(number);
    return result < 0 ? result : 0;
}

int injected_operation_fault(HostOperation operation) {
    const int64_t result = hit(counted_calls + static_cast<size_t>(operation));
    if (result >= 0) return 0;
    return errno_of_kind(static_cast<ErrorKind>(-result - 1));
}

} // namespace host
