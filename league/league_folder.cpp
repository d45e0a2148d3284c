/*
 * The folder-level steps of a switch, built on the Platform file tasks. Each file is looked up by
 * case-insensitive name, and several case-variants are refused. The league head and the side file
 * of mode bytes are read and checked for length, and a league error with a whole-sentence message
 * is thrown for each refusal. New files are written through fixed temporary names beside their
 * targets. WriteLeagueHead takes the LeagueHeadRead returned by ReadLeagueHead, and the league is
 * written only if it is still as that read found it; otherwise FailLeagueChanged reports it.
 */
#include "league/league_folder.h"

#include "league/platform_files.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace LeagueFolder {

namespace {

using Platform::Quoted;

// Temporaries sit beside their files under fixed names, so that one left by a crash is replaced by
// the next run instead of piling up. The trial of CheckLeagueCanBeWritten borrows the first two,
// which no step uses yet when it runs.
const std::string ModeBytesTemporaryName = std::string(ModeBytesFileName) + ".partial";
const std::string BackupTemporaryName = std::string(BackupFileName) + ".partial";
// Only where the league cannot be written in place (see Platform::OverwriteStartIfUnchanged).
const std::string LeagueTemporaryName = std::string(LeagueFileName) + ".partial";

// "a", "a and b", "a, b and c", each quoted.
std::string QuotedList(const std::vector<std::string>& names)
{
    // Separators go before each name after the first: for {a, b, c}, i = 0 adds nothing, i = 1
    // adds ", " and i = 2 adds " and ", giving "a", ", b", " and c". One name gives just that name
    // quoted; none gives an empty string.
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + Quoted(names[i]);
    return list;
}

// The name under which the file the program calls `name` stands in the folder: the one of
// Platform::NamesFor, or `name` itself when there is none (its absence is then reported by the step
// that needs the file).
std::string FoundName(const char* name)
{
    // NamesFor gives every name in the folder matching `name`; more than one means case-variants
    // stand side by side, and picking one could switch the wrong file.
    const std::vector<std::string> names = Platform::NamesFor(name);
    if (names.size() > 1)
        throw LeagueError(LeagueErrc::NamesDifferInCaseOnly,
                          QuotedList(names) +
                              " differ only in the case of their letters, so this program cannot "
                              "tell which one is " +
                              Quoted(name) +
                              ", and it changed nothing. Keep the right one in the league folder, "
                              "move the others out, then run this program again.");
    // With nothing found, the bare name is returned, so the step that opens it reports it missing.
    return names.empty() ? name : names.front();
}

// 1500 -> "1,500": sizes in messages read the way a player writes them.
std::string WithThousands(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    // Commas go in from the right, so earlier positions stay valid. For "1234567" (size 7), at = 4
    // gives "1234,567", at = 1 gives "1,234,567", and at = -2 ends. For "123", at = 0 inserts
    // nothing.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

std::string BytesText(std::uint64_t count)
{
    // Only a count of exactly 1 takes the singular.
    return WithThousands(count) + (count == 1 ? " byte" : " bytes");
}

// Short names for each LeagueErrc, used by std::error_code::message(); a value outside the enum
// falls through to "Unknown league error".
class LeagueCategoryImpl : public std::error_category {
public:
    const char* name() const noexcept override { return "league"; }
    std::string message(int code) const override
    {
        switch (static_cast<LeagueErrc>(code)) {
        case LeagueErrc::LeagueTooShort:
            return "League file too short";
        case LeagueErrc::SideFileDamaged:
            return "Side file damaged";
        case LeagueErrc::LeagueChanged:
            return "League file changed during the switch";
        case LeagueErrc::LinkedFile:
            return "Link instead of a file";
        case LeagueErrc::NamesDifferInCaseOnly:
            return "Names differ only in case";
        case LeagueErrc::FileInUse:
            return "File in use by another program";
        case LeagueErrc::FolderInUse:
            return "League folder in use by another copy";
        case LeagueErrc::SwitchedMeanwhile:
            return "League switched by another run";
        case LeagueErrc::DownloadedCopy:
            return "Downloaded copy of a network league";
        case LeagueErrc::HiddenFile:
            return "Hidden or system file";
        case LeagueErrc::ReadOnlyLeague:
            return "League file marked read-only";
        case LeagueErrc::CannotWriteHere:
            return "League file cannot be written here";
        }
        return "Unknown league error";
    }
};

} // namespace

const std::error_category& LeagueCategory() noexcept
{
    // A single static instance, because std::error_category objects compare by address, and codes
    // made at different places must match.
    static const LeagueCategoryImpl category;
    return category;
}

// Found by argument-dependent lookup, so that a LeagueErrc converts to the std::error_code the
// throws here pass to LeagueError.
std::error_code make_error_code(LeagueErrc code) noexcept
{
    return {static_cast<int>(code), LeagueCategory()};
}

// The description is kept apart so that what() can return it alone.
LeagueError::LeagueError(std::error_code code, std::string description)
    : std::system_error(code, description), description_(std::move(description))
{
}

const char* LeagueError::what() const noexcept
{
    // std::system_error's own what() may add the code's message; the descriptions here are whole
    // sentences already.
    return description_.c_str();
}

bool FileExists(const std::string& name) noexcept
{
    // Any exception from the lookups counts as "not there", as the function is noexcept. Any one
    // visible regular file among the case-variants makes it true.
    try {
        for (const std::string& found : Platform::NamesFor(name))
            if (Platform::IsVisibleRegularFile(found))
                return true;
    } catch (...) {
    }
    return false;
}

LeagueHeadRead ReadLeagueHead()
{
    const std::string league = FoundName(LeagueFileName);
    LeagueHeadRead read;
    // ReadStart fills read.head from the start of the file and returns its identity with its size.
    // read.file is kept so the write can later tell whether the league changed meanwhile.
    read.file = Platform::ReadStart(league, read.head);
    const std::uint64_t size = read.file.size;
    if (size < LeagueHeadSize)
        throw LeagueError(LeagueErrc::LeagueTooShort,
                          Quoted(league) + " is only " + BytesText(size) +
                              " long, but a league file holds at least " +
                              BytesText(LeagueHeadSize) +
                              ". It may be damaged or not a league file at all; it was left "
                              "untouched.");
    return read;
}

// The league was changed by another program after this switch first looked at it: it is left as
// that program made it.
[[noreturn]] void FailLeagueChanged(const std::string& league)
{
    throw LeagueError(LeagueErrc::LeagueChanged,
                      Quoted(league) +
                          " was changed by another program while the switch ran, so this program "
                          "did not write to it and manager mode was not switched. Is the game "
                          "still running? Close it, then run this program again.");
}

void CheckLeagueCanBeWritten()
{
    const std::string league = FoundName(LeagueFileName);
    // An empty code means the league can be written, in place or through a copy. The trial borrows
    // the mode-bytes and backup temporaries.
    const std::error_code refusal =
        Platform::TrialWriteRefusal(league, ModeBytesTemporaryName, BackupTemporaryName);
    if (!refusal)
        return;
    throw LeagueError(LeagueErrc::CannotWriteHere,
                      Quoted(league) +
                          " cannot be switched in this folder: it cannot be written in place "
                          "here, and a new copy of it could not be put in its place either (" +
                          refusal.message() +
                          "). This program changed nothing. Copy the league folder to this "
                          "computer, switch it there, and copy it back.");
}

void WriteLeagueHead(const LeagueHead& head, const LeagueHeadRead& asRead,
                     const std::function<void()>& beforeWriting, const SwitchProgress& progress)
{
    const std::string league = FoundName(LeagueFileName);
    // False means the league no longer matches asRead (identity or start), so nothing was written.
    if (!Platform::OverwriteStartIfUnchanged(league, asRead.file, asRead.head, head, beforeWriting,
                                             LeagueTemporaryName, progress))
        FailLeagueChanged(league);
}

ModeBytes ReadModeBytes()
{
    const std::string sideFile = FoundName(ModeBytesFileName);
    ModeBytes bytes{};
    // A side file shorter than ModeBytesCount cannot give every byte, so it is refused before any
    // byte is used.
    const std::uint64_t size = Platform::ReadStart(sideFile, bytes).size;
    if (size < ModeBytesCount)
        throw LeagueError(
            LeagueErrc::SideFileDamaged,
            Quoted(sideFile) + " is damaged: it holds " + BytesText(size) + " instead of " +
                BytesText(ModeBytesCount) +
                ", so manager mode cannot be switched back on from it. Nothing was "
                "changed. " +
                Quoted(BackupFileName) +
                ", if there is one, is a copy of the league taken by the first switch "
                "that found no backup, with manager mode as it stood then.");
    return bytes;
}

void WriteModeBytes(const ModeBytes& bytes, const SwitchProgress& progress)
{
    // A side file in another case is the side file: a second one beside it would leave two.
    const std::string sideFile = FoundName(ModeBytesFileName);
    if (sideFile != ModeBytesFileName)
        throw LeagueError(std::make_error_code(std::errc::file_exists),
                          "Could not create " + Quoted(ModeBytesFileName) + ": " +
                              Quoted(sideFile) + " is there already");
    // Reached only when no case-variant stands, since FoundName then returned ModeBytesFileName
    // itself.
    Platform::CreateNew(ModeBytesFileName, ModeBytesTemporaryName, bytes, progress);
}

void DeleteModeBytes(const SwitchProgress& progress)
{
    Platform::Delete(FoundName(ModeBytesFileName), progress);
}

std::string HiddenFileText(const std::string& name, const char* attribute)
{
    // Only "system" chooses the system-file text; any other attribute gets the hidden-file text.
    if (std::string_view(attribute) == "system")
        return Quoted(name) +
               " is marked as a system file, so this program cannot tell which way the league "
               "stands. Run attrib -s -h " +
               Quoted(name) + " to make it a plain file again.";
    return Quoted(name) +
           " is hidden, so this program cannot tell which way the league stands. Show it: in its "
           "Properties, untick Hidden (or run attrib -h " +
           Quoted(name) + ").";
}

void CheckFolderNames()
{
    // The league comes first, so names.front() below is the league's found name.
    std::vector<std::string> names;
    for (const char* name : {LeagueFileName, ModeBytesFileName, BackupFileName})
        names.push_back(FoundName(name));
    // The temporaries have fixed names, so they are checked as spelt; a link under any of these
    // six names is refused before a step could write through it.
    names.push_back(ModeBytesTemporaryName);
    names.push_back(BackupTemporaryName);
    names.push_back(LeagueTemporaryName);
    for (const std::string& name : names)
        if (Platform::IsLink(name))
            Platform::FailLinked(name);
    // Only the league is checked for the read-only mark.
    if (Platform::IsMarkedReadOnly(names.front()))
        throw LeagueError(LeagueErrc::ReadOnlyLeague,
                          Quoted(names.front()) +
                              " is marked read-only, so this program cannot switch it, and it "
                              "changed nothing. In its Properties, untick Read-only (or run attrib "
                              "-r " +
                              Quoted(names.front()) + "), then run this program again.");
}

void BackupLeagueOnce(const SwitchProgress& progress)
{
    // Any file under the backup's name is the backup, kept as it is: hidden or marked as a system
    // file, it is still there, and a copy could not be put in its place anyway.
    if (!Platform::NamesFor(BackupFileName).empty())
        return;
    const std::string league = FoundName(LeagueFileName);
    // False when the league changed while it was copied; that is reported as a change by another
    // program.
    if (!Platform::CopyToNew(league, BackupFileName, BackupTemporaryName, progress))
        FailLeagueChanged(league);
}

void RemoveLeftoverTemporaries() noexcept
{
    // Each removal stands alone, so one that finds nothing does not stop the others.
    Platform::RemoveIfPresent(ModeBytesTemporaryName);
    Platform::RemoveIfPresent(BackupTemporaryName);
    Platform::RemoveIfPresent(LeagueTemporaryName);
}

} // namespace LeagueFolder
