/*
 * Keeps a dossier's manifest in step between memory and disk, and writes the record files it
 * lists. Opening reads the whole manifest and refreshing reads what was appended; both pass each
 * line to addEntry, which builds the entry list and the per-tag counts that name the next record.
 * A record's files are written first and listed second, so a run that stops in between leaves
 * files no line names, and the next record with that stem moves them aside. parsedBytes_ and
 * wholeLines_ describe the manifest file as last read or written, so code that changes the file
 * must update them too.
 */
#include "dossier_folder.h"

#include "file_system.h"
#include "sha256.h"

#include <filesystem>
#include <sstream>

namespace rack_tool {

namespace {

constexpr size_t kFileLimit = 64 << 20;
// As long as a real digest, so the first entry is chained by the same formula as the rest.
const std::string kNoChain(64, '0');

// Lowercase only: one uppercase digit makes the whole manifest line refused.
bool hexDigest(const std::string &text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// The exact text hashed, newlines included, is part of the manifest's format: any change here
// makes verify report broken links in manifests already written.
std::string chainedDigest(const std::string &previous, const std::string &name,
                          const std::string &sha256) {
    return sha256Hex(previous + "\n" + name + "\n" + sha256);
}

// "AO-101+2.json" is cut at the plus and "AO-101.json" at the last dot, so a tag may itself hold
// dots: "AO-1.5.json" gives "AO-1.5".
std::string tagOfRecord(const std::string &name) {
    const size_t plus = name.find('+');
    return name.substr(0, plus != std::string::npos ? plus : name.rfind('.'));
}

bool DossierFolder::open(bool create, std::string &problem) {
    std::error_code error;
    if (create)
        std::filesystem::create_directories(directory_, error);
    // Also catches a failed creation, which is why the error from create_directories is not looked
    // at.
    if (!std::filesystem::is_directory(directory_, error)) {
        problem = "no dossier folder " + directory_;
        return false;
    }
    return readManifest(true, problem);
}

bool DossierFolder::refresh(std::string &problem) {
    return readManifest(false, problem);
}

bool DossierFolder::readManifest(bool fromStart, std::string &problem) {
    std::string text;
    const rack::fs::ReadResult read = rack::fs::readFile(path(kManifestName), kFileLimit, text);
    // A missing manifest is no failure: it reads as one with no entries, as in a new folder.
    if (read != rack::fs::ReadResult::Read && read != rack::fs::ReadResult::Missing) {
        problem = "cannot read " + path(kManifestName);
        return false;
    }
    // Other processes only append whole lines, or write the whole lines
    // read anew with theirs after them: what was read stands as it was.
    if (fromStart || text.size() < parsedBytes_) {
        // These three go back together. Reading from byte 0 with the old entries kept would count
        // each record twice and make nextRecord skip numbers.
        entries_.clear();
        records_.clear();
        parsedBytes_ = 0;
    }
    // A last line without its newline is one a crash cut short while it was
    // appended: its records are not in the chain, and the next entry makes
    // the manifest anew rather than append to it.
    wholeLines_ = text.empty() || text.back() == '\n';
    // With no newline at all, nothing is kept.
    if (!wholeLines_) {
        const size_t lastNewline = text.rfind('\n');
        text.erase(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    }
    // If 300 bytes were parsed and the file now has 460, the last 10 a cut line, bytes 300 to 449
    // are read and parsedBytes_ becomes 450. The min is there because substr throws when its start
    // lies past the end.
    std::istringstream lines(text.substr(std::min(parsedBytes_, text.size())));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        ManifestEntry entry;
        std::string extra;
        // Exactly three words: an empty line, or a name with a space in it, is refused.
        if (!(words >> entry.sha256 >> entry.chain >> entry.name) || (words >> extra) ||
            !hexDigest(entry.sha256) || !hexDigest(entry.chain)) {
            // Each entry is one line, so the number is right after a refresh too: with 4 entries
            // held, the first new line is 5.
            problem = path(kManifestName) + ":" + std::to_string(entries_.size() + 1) +
                      ": not a manifest line";
            return false;
        }
        addEntry(std::move(entry));
    }
    parsedBytes_ = std::max(parsedBytes_, text.size());
    return true;
}

void DossierFolder::addEntry(ManifestEntry entry) {
    const std::string &name = entry.name;
    // Only the .json line counts, so a record's two lines make one record. Later lines replace the
    // latest stem, so the manifest's order decides which is latest.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
        TagRecords &records = records_[tagOfRecord(name)];
        ++records.made;
        records.latest = name.substr(0, name.size() - 5);
    }
    // Must come last, since `name` refers into the entry moved from here.
    entries_.push_back(std::move(entry));
}

std::string DossierFolder::lastLink() const {
    return entries_.empty() ? kNoChain : entries_.back().chain;
}

std::optional<std::string> DossierFolder::latestRecord(const std::string &tag) const {
    auto found = records_.find(tag);
    return found == records_.end() ? std::nullopt
                                   : std::optional<std::string>(found->second.latest);
}

// Gives "AO-101", then "AO-101+2", then "AO-101+3". It counts manifest entries, not files in the
// folder, so records other processes added count only after a refresh.
std::string DossierFolder::nextRecord(const std::string &tag) const {
    auto found = records_.find(tag);
    const int made = found == records_.end() ? 0 : found->second.made;
    return made == 0 ? tag : tag + "+" + std::to_string(made + 1);
}

// Tries "AO-101.json.unlisted", then "-2" up to "-999". A taken name leads to the next number,
// while any other failure ends the search at once.
std::optional<std::string> DossierFolder::moveAside(const std::string &name) {
    for (int number = 1; number < 1000; ++number) {
        const std::string aside =
            name + ".unlisted" + (number == 1 ? "" : "-" + std::to_string(number));
        const rack::fs::MoveResult moved = rack::fs::moveWithoutReplacing(path(name), path(aside));
        if (moved == rack::fs::MoveResult::Moved)
            return aside;
        if (moved == rack::fs::MoveResult::Failed)
            break;
    }
    return std::nullopt;
}

bool DossierFolder::writeRecord(const std::string &stem, const std::string &json,
                                const std::string &html, std::vector<std::string> &setAside,
                                std::string &problem) {
    // Both files reach the disk beside their names, are moved in, and the
    // folder is flushed once: a crash leaves a file whole or not there.
    const std::pair<std::string, const std::string *> files[] = {{stem + ".json", &json},
                                                                 {stem + ".html", &html}};
    std::vector<std::string> temporaries;
    // Returns false so that each error path can clean up, set the problem and leave in one
    // statement.
    auto failed = [&](const std::string &why) {
        for (const std::string &temporary : temporaries) {
            std::error_code error;
            std::filesystem::remove(temporary, error);
        }
        problem = why;
        return false;
    };
    // Both texts are written out before either is moved, so a failed write leaves neither file
    // under its record name.
    for (const auto &[name, text] : files) {
        std::optional<std::string> temporary = rack::fs::writeBeside(path(name), *text);
        if (!temporary)
            return failed("cannot write " + path(name));
        temporaries.push_back(*temporary);
    }
    for (size_t i = 0; i < std::size(files); ++i) {
        const std::string &name = files[i].first;
        rack::fs::MoveResult moved = rack::fs::moveWithoutReplacing(temporaries[i], path(name));
        // The move is tried once more after the file in the way is set aside. If setting aside
        // fails, or the name is taken again, the result stays NameTaken and the record is refused.
        if (moved == rack::fs::MoveResult::NameTaken) {
            if (std::optional<std::string> aside = moveAside(name)) {
                setAside.push_back(name +
                                   " was in the folder but in no record of the manifest: "
                                   "kept as " +
                                   *aside);
                moved = rack::fs::moveWithoutReplacing(temporaries[i], path(name));
            }
        }
        if (moved != rack::fs::MoveResult::Moved)
            return failed(moved == rack::fs::MoveResult::NameTaken
                              ? path(name) + " is there already and is not rewritten"
                              : "cannot write " + path(name));
        // Emptied rather than erased: the indexes still match `files`, and a later failure does
        // not try to remove a file already moved in.
        temporaries[i].clear();
    }
    rack::fs::flushFolderOf(path(files[0].first));
    return true;
}

// The digests are taken from these texts, not from the files, so they must be the very ones given
// to writeRecord.
bool DossierFolder::addToManifest(const std::string &stem, const std::string &json,
                                  const std::string &html, std::string &problem) {
    std::string lines;
    for (const auto &[extension, text] : {std::pair{".json", &json}, std::pair{".html", &html}}) {
        const std::string name = stem + extension, digest = sha256Hex(*text);
        // lastLink is read before the entry is added, so the .json links to the previous record's
        // .html, and the .html to this .json.
        addEntry({name, digest, chainedDigest(lastLink(), name, digest)});
        lines += manifestLine(entries_.back());
    }
    // The manifest only grows: the record's two lines appended and flushed,
    // one write under the record lock, rather than the whole file replaced.
    if (!wholeLines_)
        return writeManifest(problem);
    // Moving parsedBytes_ past these lines keeps the next refresh from adding them again. The sum
    // is right only if nothing was appended since the last read, so refresh under the record lock
    // first.
    if (rack::fs::appendToFile(path(kManifestName), lines)) {
        parsedBytes_ += lines.size();
        return true;
    }
    problem = "cannot write " + path(kManifestName);
    return false;
}

bool DossierFolder::writeSummary(const std::string &name, const std::string &text,
                                 std::string &problem) {
    if (rack::fs::replaceFile(path(name), text))
        return true;
    problem = "cannot write " + path(name);
    return false;
}

// readManifest expects this order of fields. For "AO-101.json" the line has 64 + 1 + 64 + 1 + 11 +
// 1 = 142 bytes.
std::string DossierFolder::manifestLine(const ManifestEntry &entry) {
    return entry.sha256 + " " + entry.chain + " " + entry.name + "\n";
}

// Replaces a manifest whose last line was cut with the whole lines read and the new ones. Chain
// values are written as they were read, not recomputed, so an earlier alteration still shows in
// verify.
bool DossierFolder::writeManifest(std::string &problem) {
    std::string text;
    for (const ManifestEntry &entry : entries_)
        text += manifestLine(entry);
    if (!writeSummary(kManifestName, text, problem))
        return false;
    // Set only after the file is replaced: after a failure the next record tries the full rewrite
    // again instead of appending to a cut line.
    wholeLines_ = true;
    parsedBytes_ = text.size();
    return true;
}

} // namespace rack_tool
