// The dossier's folder: each tag's records, written once, and the manifest
// that holds every record's SHA-256 chained in the order the records were
// made, so that a record changed, added or removed afterwards shows.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rack_tool {

struct ManifestEntry {
    std::string name;   // "AO-101.json", "AO-101+2.html" for a check made again
    std::string sha256; // of the file
    std::string chain;  // of the previous entry's chain, the name and the digest
};

// The chain value of an entry after `previous` (64 zeros before the first).
std::string chainedDigest(const std::string &previous, const std::string &name,
                          const std::string &sha256);

class DossierFolder {
public:
    explicit DossierFolder(std::string directory) : directory_(std::move(directory)) {}

    // Creates the folder when it is not there and reads its manifest;
    // false, with `problem`, when either cannot be done or the manifest is
    // not one.
    bool open(bool create, std::string &problem);
    // Reads the lines other processes appended to the manifest since it was
    // last read (all of it again if it is shorter now); false, with
    // `problem`, as open.
    bool refresh(std::string &problem);

    const std::string &directory() const { return directory_; }
    std::string path(const std::string &name) const { return directory_ + "/" + name; }
    const std::vector<ManifestEntry> &entries() const { return entries_; }
    // The chain value of the latest record's last file, 64 zeros before the
    // first: kept on paper (the signed index), it shows records removed
    // from the end along with their lines.
    std::string lastLink() const;

    // The name without extension of the tag's latest record ("AO-101",
    // "AO-101+2"), if it has one.
    std::optional<std::string> latestRecord(const std::string &tag) const;
    // The tag's next record's stem.
    std::string nextRecord(const std::string &tag) const;

    // Writes the record's files, never over one that is there. A file in
    // the way is in no record's place (the manifest would have named the
    // next stem): left by a run that ended before it added its record, or
    // put there. It is kept beside under a name no record has, added to
    // `setAside`.
    bool writeRecord(const std::string &stem, const std::string &json, const std::string &html,
                     std::vector<std::string> &setAside, std::string &problem);
    // Adds the record's files, as written, to the manifest in this order.
    bool addToManifest(const std::string &stem, const std::string &json, const std::string &html,
                       std::string &problem);
    // A file rewritten with each run (the index, the punch list).
    bool writeSummary(const std::string &name, const std::string &text, std::string &problem);

private:
    struct TagRecords {
        int made = 0;       // records of the tag in the manifest
        std::string latest; // the stem of the last
    };
    // The manifest's lines from `parsedBytes_` on, or all of it.
    bool readManifest(bool fromStart, std::string &problem);
    void addEntry(ManifestEntry entry);
    bool writeManifest(std::string &problem);
    // Renames the file `name` to the first free "NAME.unlisted[-N]".
    std::optional<std::string> moveAside(const std::string &name);
    static std::string manifestLine(const ManifestEntry &entry);

    std::string directory_;
    std::vector<ManifestEntry> entries_;
    std::map<std::string, TagRecords> records_; // by tag, from the .json entries
    size_t parsedBytes_ = 0;                    // of the manifest, whole lines
    bool wholeLines_ = true;                    // the manifest read ends with a whole line
};

// The tag of a record's file name: "AO-101+2.json" is AO-101's.
std::string tagOfRecord(const std::string &name);

constexpr const char *kManifestName = "manifest.sha256";

} // namespace rack_tool
