#include "core/accounts/RulesList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "HandRecords.h"
#include "TempFolder.h"
#include "core/base/InOutError.h"
#include "core/base/ListError.h"

namespace pellorin {
namespace {

using test::ReadBytes;
using test::RuleRecordBytes;
using test::WriteBytes;

TEST(IPRuleRecord, WritesTheDocumentedLayoutByteForByte) {
    struct TCase {
        TIPRuleRecord rule;
        std::string bytes;
    };
    const TCase cases[] = {
        {TIPRuleRecord::Range("10.0.0.1", "10.0.0.20"), RuleRecordBytes(0, "10.0.0.1", "10.0.0.20")},
        {TIPRuleRecord::Mask("192.168.*.*"), RuleRecordBytes(1, "192.168.*.*", "")},
        {TIPRuleRecord{1, "10.*", "ignored"}, RuleRecordBytes(1, "10.*", "")},
        {TIPRuleRecord{7, "a", "b"}, RuleRecordBytes(7, "a", "b")},
        {TIPRuleRecord::Range("255.255.255.255xx", "1"), RuleRecordBytes(0, "255.255.255.255x", "1")},
    };
    for (const auto& c : cases) {
        TIPRuleRecord::TRecordBytes record = c.rule.ToRecord();
        EXPECT_EQ(std::string(record.begin(), record.end()), c.bytes) << c.rule.AddressText;
    }
}

TEST(IPRuleRecord, ReadsIgnoringReservedBytesAndBytesBehindTexts) {
    std::string bytes = RuleRecordBytes(0, "10.0.0.1", "10.0.0.2");
    bytes.replace(0, 20, std::string(20, '\x5a'));
    bytes[21 + 1 + 8] = '9';      // behind "10.0.0.1"
    bytes[38 + 1 + 8 + 1] = '9';  // behind "10.0.0.2"
    TIPRuleRecord rule = TIPRuleRecord::FromRecord(reinterpret_cast<const uint8_t*>(bytes.data()));
    EXPECT_EQ(rule, TIPRuleRecord::Range("10.0.0.1", "10.0.0.2"));

    std::string mask = RuleRecordBytes(1, "1.*", "junk");
    mask[21] = 20;  // a length above 16 reads 16 characters
    rule = TIPRuleRecord::FromRecord(reinterpret_cast<const uint8_t*>(mask.data()));
    EXPECT_EQ(rule.AddressText.size(), 16u);
    EXPECT_EQ(rule.HighAddress, "") << "a mask's high address is not read";
}

TEST(RulesList, MatchesWhenAnyRuleMatches) {
    TRulesList list;
    EXPECT_FALSE(list.Matches("10.0.0.1")) << "an empty list matches nothing";
    list.Add(TIPRuleRecord::Range("10.0.0.1", "10.0.0.20"));
    list.Add(TIPRuleRecord::Mask("192.168.*.*"));
    list.Add(TIPRuleRecord{7, "*", "*"});
    struct TCase {
        const char* address;
        bool matches;
    };
    const TCase cases[] = {
        {"10.0.0.1", true},    {"10.0.0.20", true},    {"10.0.0.21", false}, {"10.0.0.100", false},
        {"192.168.5.7", true}, {"192.169.5.7", false}, {"8.8.8.8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(list.Matches(c.address), c.matches) << c.address;
}

TEST(RulesList, UnknownKindNeverMatches) {
    TRulesList list;
    list.Add(TIPRuleRecord{7, "", ""});
    list.Add(TIPRuleRecord{2, "1.1.1.1", "1.1.1.1"});
    EXPECT_FALSE(list.Matches("1.1.1.1"));
    EXPECT_FALSE(list.Matches("255.255.255.255"));
}

TEST(RulesList, ItemsAddDeleteAndClear) {
    TRulesList list;
    list.Add(TIPRuleRecord::Mask("1.*"));
    list.Add(TIPRuleRecord::Mask("2.*"));
    list.Add(TIPRuleRecord::Mask("3.*"));
    list.Delete(1);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1).AddressText, "3.*");
    for (int index : {-1, 2}) {
        EXPECT_THROW(list.Items(index), EListError);
        EXPECT_THROW(list.Delete(index), EListError);
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(RulesList, AssignmentReplacesTheListByACopyOfTheSource) {
    TRulesList source;
    source.Add(TIPRuleRecord::Range("1.1.1.1", "1.1.1.9"));
    source.Add(TIPRuleRecord::Mask("2.*"));
    TRulesList target;
    target.Add(TIPRuleRecord::Mask("9.*"));
    target.Assign(source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_EQ(target.Items(0), source.Items(0));
    EXPECT_EQ(target.Items(1), source.Items(1));
    target.Items(0).AddressText = "changed";
    EXPECT_EQ(source.Items(0).AddressText, "1.1.1.1") << "the copy is a copy";
    target = target;
    EXPECT_EQ(target.Count(), 2);
    TRulesList copy(source);
    EXPECT_EQ(copy.Count(), 2);
}

class RulesFile : public testing::Test {
protected:
    test::TTempFolder Folder;
    std::string Path = Folder.File("iprules.rec");
    TRulesList List;
};

TEST_F(RulesFile, MissingFileIsAnEmptyList) {
    List.Add(TIPRuleRecord::Mask("*"));
    List.LoadFromFile(Path);
    EXPECT_EQ(List.Count(), 0);
}

TEST_F(RulesFile, LoadsWholeRecordsAndIgnoresATrailingPart) {
    std::string two = RuleRecordBytes(0, "10.0.0.1", "10.0.0.20") + RuleRecordBytes(1, "192.168", "");
    for (size_t tail : {0u, 10u, 54u}) {
        WriteBytes(Path, two + std::string(tail, '\x01'));
        List.LoadFromFile(Path);
        ASSERT_EQ(List.Count(), 2) << tail;
        EXPECT_TRUE(List.Matches("192.168.5.7"));
        EXPECT_TRUE(List.Matches("10.0.0.3"));
    }
}

TEST_F(RulesFile, SavesRecordsInListOrderAndKeepsUnknownKinds) {
    std::string original = RuleRecordBytes(7, "kept as is", "and this") + RuleRecordBytes(0, "1.0.0.0", "1.0.0.9") +
                           RuleRecordBytes(1, "*.*.*.5", "");
    WriteBytes(Path, original);
    List.LoadFromFile(Path);
    ASSERT_EQ(List.Count(), 3);
    EXPECT_EQ(List.Items(0).RuleKind, 7);
    std::string saved = Folder.File("saved.rec");
    List.SaveToFile(saved);
    EXPECT_EQ(ReadBytes(saved), original);
}

TEST_F(RulesFile, SaveReplacesTheFileWithoutLeavingATemporaryOne) {
    WriteBytes(Path, std::string(110, 'x'));
    List.Add(TIPRuleRecord::Mask("10.*"));
    List.SaveToFile(Path);
    EXPECT_EQ(ReadBytes(Path), RuleRecordBytes(1, "10.*", ""));
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"iprules.rec"});
    EXPECT_THROW(List.SaveToFile(Folder.File("missing/iprules.rec")), EInOutError);
}

}  // namespace
}  // namespace pellorin
