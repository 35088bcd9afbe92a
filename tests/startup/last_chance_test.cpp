/*
 * Checks the last-chance handlers in two ways: the pure helpers RuntimeErrorText and
 * IsPrivilegedInstruction directly, and the whole handler by running fault_probe (at FAULT_PROBE)
 * as a real process once per fault. ReportedNumber accepts stderr only when it is exactly one
 * "Runtime error NNN at ADDRESS" line. The parameterized suite requires the exit status to equal
 * that number. The report tests also check the faulting address and the record file that the
 * report command writes.
 */
#include "startup/last_chance.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_process.h"

namespace framefit {
namespace {

// The number is padded with spaces to three places. The address is upper-case hex with at least
// eight digits and more only when needed, so 0x123456789 shows nine.
TEST(RuntimeErrorTextTest, RightAlignsTheNumberAndShowsEveryAddressDigit) {
  EXPECT_EQ(RuntimeErrorText(216, 0x401a2c), "Runtime error 216 at 00401A2C");
  EXPECT_EQ(RuntimeErrorText(5, 0), "Runtime error   5 at 00000000");
  EXPECT_EQ(RuntimeErrorText(42, 0xFFFFFFFF), "Runtime error  42 at FFFFFFFF");
  EXPECT_EQ(RuntimeErrorText(203, 0x123456789), "Runtime error 203 at 123456789");
  EXPECT_EQ(RuntimeErrorText(255, 0x7ffd12345678), "Runtime error 255 at 7FFD12345678");
  EXPECT_EQ(RuntimeErrorText(202, UINTPTR_MAX), "Runtime error 202 at FFFFFFFFFFFFFFFF");
}

TEST(IsPrivilegedInstructionTest, KnowsKernelOnlyInstructionsBehindPrefixes) {
  using Code = std::vector<unsigned char>;
  // Prefixes such as 0x66 or 0xF3 are skipped before the opcode is judged. For 0F 01 the ModRM reg
  // field decides: 0x10 (reg 2, lgdt) is kernel-only and 0x00 (reg 0, sgdt) is not. Code that ends
  // too soon counts as not privileged.
  const std::initializer_list<std::pair<Code, bool>> cases{
      {{0xF4}, true},                    // hlt
      {{0xFA}, true},                    // cli
      {{0xEC}, true},                    // in al, dx
      {{0x66, 0xE7, 0x80}, true},        // out 0x80, ax
      {{0xF3, 0x6E}, true},              // rep outsb
      {{0x0F, 0x30}, true},              // wrmsr
      {{0x0F, 0x22, 0xD8}, true},        // mov cr3, rax
      {{0x0F, 0x01, 0x10}, true},        // lgdt [rax]
      {{0x0F, 0x01, 0x38}, true},        // invlpg [rax]
      {{0x0F, 0x01, 0xF8}, true},        // swapgs
      {{0x0F, 0x00, 0xD8}, true},        // ltr ax
      {{0x0F, 0x0B}, false},             // ud2
      {{0x0F, 0x01, 0x00}, false},       // sgdt [rax]
      {{0x0F, 0x01, 0xF9}, false},       // rdtscp
      {{0x0F, 0x01, 0xD0}, false},       // xgetbv
      {{0x0F, 0x00, 0xC0}, false},       // sldt eax
      {{0x0F, 0x28, 0x00}, false},       // movaps xmm0, [rax] (faults when misaligned)
      {{0x48, 0x89, 0x08}, false},       // mov [rax], rcx
      {{0x66, 0x66}, false},             // prefixes and nothing after them
      {{0x0F, 0x01}, false},             // cut short before its ModRM byte
      {{}, false}};
  for (const auto& [code, privileged] : cases) {
    // -1 stands for empty code, so the message never indexes an empty vector.
    EXPECT_EQ(IsPrivilegedInstruction(code), privileged) << "first byte " << (code.empty() ? -1 : code[0]);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed and yields an empty string.
  return {std::istreambuf_iterator<char>(in), {}};
}

test::ProcessResult RunProbe(const std::vector<std::string>& args) { return test::RunProcess(FAULT_PROBE, args); }

// The error number as the text shows it, or -1 when stderr is not exactly one fault line.
int ReportedNumber(const std::string& err, std::uintptr_t* address = nullptr) {
  // The number group takes exactly three characters, matching RuntimeErrorText's padding.
  // regex_match must cover all of stderr, so any other output gives -1.
  static const std::regex line(R"(Runtime error (  \d| \d\d|\d{3}) at ([0-9A-F]{8,})\n)");
  std::smatch match;
  if (!std::regex_match(err, match, line)) return -1;
  if (address != nullptr) *address = std::stoull(match[2], nullptr, 16);
  return std::stoi(match[1]);
}

// The probe is built like this test: with AddressSanitizer (GCC and clang name it differently) or not.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizerBuild = true;
#elif defined(__has_feature)
constexpr bool AddressSanitizerBuild = __has_feature(address_sanitizer);
#else
constexpr bool AddressSanitizerBuild = false;
#endif

struct FaultCase {
  const char* Fault;
  int Number;
};

class LastChanceTest : public testing::TestWithParam<FaultCase> {};

TEST_P(LastChanceTest, ExitsWithTheErrorNumberAfterOneLineOnStderr) {
  if (AddressSanitizerBuild && std::string_view(GetParam().Fault) == "heap-exhausted") {
    GTEST_SKIP() << "AddressSanitizer's operator new reports a failed allocation itself and never "
                    "calls the new-handler";
  }
  const test::ProcessResult run = RunProbe({GetParam().Fault});
  // Both the exit status and the printed number must match; for example, null-write exits with 216
  // after "Runtime error 216 at ...".
  EXPECT_EQ(run.ExitStatus, GetParam().Number);
  EXPECT_EQ(ReportedNumber(run.Err), GetParam().Number) << run.Err;
}

INSTANTIATE_TEST_SUITE_P(Faults, LastChanceTest,
                         testing::Values(FaultCase{"null-write", 216}, FaultCase{"stack-overflow", 202},
                                         FaultCase{"privileged", 218}, FaultCase{"undefined-instruction", 255},
                                         FaultCase{"integer-overflow", 215}, FaultCase{"heap-exhausted", 203},
                                         FaultCase{"throw", 217}, FaultCase{"terminate", 217},
                                         FaultCase{"abort", 255}),
                         [](const testing::TestParamInfo<FaultCase>& param_info) {
                           // Test names take no '-', so "null-write" becomes null_write.
                           return std::regex_replace(param_info.param.Fault, std::regex("-"), "_");
                         });

// The probe prints WriteThroughNull's address before faulting. The reported address must fall
// within 64 bytes after it, which shows that the line names the faulting store.
TEST(LastChanceReportTest, AccessViolationNamesTheFaultingInstruction) {
  const test::ProcessResult run = RunProbe({"null-write"});
  std::uintptr_t address = 0;
  ASSERT_EQ(ReportedNumber(run.Err, &address), 216) << run.Err;
  const std::uintptr_t function = std::stoull(run.Out, nullptr, 16);
  EXPECT_GE(address, function);
  EXPECT_LT(address, function + 64) << run.Err << " function at " << run.Out;
}

TEST(LastChanceReportTest, ReportCommandGetsTheTextAsItsLastArgument) {
  // The stack overflow case runs the command from the alternate signal stack.
  for (const FaultCase& fault : {FaultCase{"null-write", 216}, FaultCase{"stack-overflow", 202}}) {
    SCOPED_TRACE(fault.Fault);
    // The pid keeps concurrent runs apart. Removing the file first stops a stale record from
    // passing.
    const std::string record = testing::TempDir() + "fault_record_" + std::to_string(getpid());
    std::remove(record.c_str());
    const test::ProcessResult run = RunProbe({fault.Fault, record});
    EXPECT_EQ(run.ExitStatus, fault.Number);
    ASSERT_EQ(ReportedNumber(run.Err), fault.Number) << run.Err;
    // The record lacks the newline that stderr ends with.
    EXPECT_EQ(ReadFile(record) + "\n", run.Err);
  }
}

}  // namespace
}  // namespace framefit
