#pragma once
// Setup files: "key=value" text read into a setup record, and the rule for new file names.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Setup key to value text, in order of each key's first appearance; a later duplicate wins.
class SetupRecord {
public:
    using Entry = std::pair<QString, QString>;

    void set(const QString& key, const QString& value);
    bool contains(const QString& key) const { return index_.contains(key); }
    QString value(const QString& key, const QString& fallback = QString()) const;
    void remove(const QString& key);
    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    bool operator==(const SetupRecord& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    QHash<QString, qsizetype> index_;
};

// Reads all bytes of a file; raises OsError (NotFoundError when missing) with the system's text.
QByteArray read_file_bytes(const QString& path);
// At most limit + 1 bytes of a file, so a file past the limit is seen as too large without
// reading all of it; a named pipe gives what it holds now instead of waiting.
QByteArray read_file_bytes_bounded(const QString& path, qint64 limit);

// Calls fn with the trimmed key and value of each "key=value" line of decoded setup text.
void for_each_setup_entry(QStringView text, const std::function<void(QStringView key, QStringView value)>& fn);

// Parses setup text (already decoded) into a record.
SetupRecord parse_setup_text(const QString& text);

// Reads a setup file: UTF-8 with a leading byte-order mark skipped and invalid bytes replaced.
// Raises OsError only when the file can't be opened or read; content never makes it fail.
SetupRecord setup_data(const QString& path);

// The values of these keys alone, read as setup_data reads the whole file; raises as it does.
SetupRecord setup_values(const QString& path, const QStringList& keys);

// The bytes of a setup text: UTF-8 without a byte-order mark. A text that itself begins with
// U+FEFF gets one mark in front, since a read skips one and would see another first key.
QByteArray setup_text_bytes(const QString& text);

// True when the name can be used for a new file in a game folder, on every system (a library
// moves between machines): not empty, not "." or "..", none of \\ / : * ? " < > | CR LF U+0000,
// not a device name, and not ending in a dot or a blank, which Windows would drop.
bool safe_filename(const QString& name);

// True for a name that Windows opens as a device instead of a file, whatever folder it is in:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with a superscript 1-3), alone
// or before any extension, with blanks before the extension, in any letter case.
bool is_device_name(const QString& name);

// Why safe_filename refuses a device name or a name ending in a dot or a blank, as a sentence
// for an "Invalid Name" box; none for any other name.
std::optional<QString> windows_name_problem(const QString& name);
