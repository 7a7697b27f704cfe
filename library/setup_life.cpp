/*
 * Creates, copies, imports and deletes files in the setups folder. Each operation first settles
 * the name or the confirmation, then does its file work inside report_failure, and calls
 * refresh_setups once the folder has changed. new_setup goes on to open its result through
 * load_setup without activating it, while delete_setup empties the editor if the deleted setup was
 * the open one. The order within the file work matters, because an exception skips the remaining
 * steps and nothing already done is undone.
 */
#include "window/rigbay.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/tables.h"
#include "gamefiles/text.h"
#include "library/numeric_panel.h"
#include "window/dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString INVALID_NAME_TITLE = QStringLiteral("Invalid Name");
const QString INVALID_NAME_TEXT = QStringLiteral("Choose a valid, unused filename.");

// Joins the name as it is, so callers put it through safe_filename first.
QString in_setups(const QString& name)
{
    return locations().SETUPS + QLatin1Char('/') + name;
}

// Anything of that name in the folder: file, folder, or a link that points nowhere.
bool name_taken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Shows why a typed name can't be a new setup and gives true, or gives false when it can.
bool refuse_new_name(QWidget* parent, const QString& name)
{
    // A name that is merely taken has no problem of its own to report, so it falls back to the
    // general text.
    if (safe_filename(name) && !name_taken(in_setups(name)))
        return false;
    const auto problem = windows_name_problem(name);
    show_warning(parent, INVALID_NAME_TITLE,
                 problem ? *problem + QStringLiteral(" Choose another name.") : INVALID_NAME_TEXT);
    return true;
}

// The name without its last extension (a leading dot starts no extension).
QString file_stem(const QString& name)
{
    // "a.b.txt" gives "a.b", while ".cfg", "name." and "name" come back whole: the dot must have
    // something on both sides.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 ? name.left(dot) : name;
}

// Runs an operation's file work and reports any failure under its title.
template <typename Work>
void report_failure(QWidget* parent, const QString& title, Work&& work)
{
    // A return inside the work ends it quietly, without an error message; import_setup relies on
    // this after its own warnings.
    try {
        work();
    } catch (const std::exception& e) {
        show_critical(parent, title, error_text(e));
    }
}

} // namespace

// Empties the kit keys, appends those the template lacks and leaves other lines as they are. If
// KIT held just k1 and k2, the text "k1 = a\nz=5" would become "k1=\nz=5\nk2=\n".
QString Rigbay::new_setup_text(const QString& template_text)
{
    // One CRLF anywhere in the template is enough for the added lines to use CRLF.
    const QString newline =
        template_text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    std::vector<TextLine> lines = split_lines(template_text);
    QSet<QString> present;
    for (TextLine& line : lines) {
        const qsizetype eq = line.text.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = utrim(line.text.left(eq));
        if (!is_kit_key(key))
            continue;
        // Only the text is replaced; the line keeps its own break, so a template with mixed line
        // ends stays mixed.
        line.text = key + QLatin1Char('=');
        present.insert(key);
    }
    for (const Field& kit : KIT) {
        if (present.contains(kit.key))
            continue;
        // A last line without a line end would otherwise run into the added key, as in "z=5k2=".
        // After the first added key the last line ends in a break, so this happens at most once.
        if (!lines.empty() && !lines.back().brk.endsWith(QLatin1Char('\n')) &&
            !lines.back().brk.endsWith(QLatin1Char('\r')))
            lines.back().brk += newline;
        lines.push_back({kit.key + QLatin1Char('='), newline});
    }
    QString text;
    for (const TextLine& line : lines)
        text += line.text + line.brk;
    return text;
}

void Rigbay::duplicate_setup(const QString& path)
{
    const QString source_name = QFileInfo(path).fileName();
    const auto name = setup_action_dialog(
        QStringLiteral("Copy Setup"),
        QStringLiteral("Create a copy of \"%1\" with a new name.").arg(file_stem(source_name)),
        QStringLiteral("CREATE COPY"), source_name + QStringLiteral("_copy"));
    if (!name)
        return;
    if (refuse_new_name(this, *name))
        return;
    report_failure(this, QStringLiteral("Duplicate Failed"), [&] {
        // Exclusive: a file that appeared since the check is never replaced.
        copy_to_new_file(path, in_setups(*name));
        refresh_setups();
        status->setText(QStringLiteral("Copied ") + source_name + QStringLiteral(" to ") + *name);
    });
}

// The template is the open setup if its file still exists, otherwise the first one listed; the
// check for an empty list is what makes that first entry certain to exist.
void Rigbay::new_setup()
{
    const QStringList listed = setup_files();
    if (listed.isEmpty()) {
        show_information(this, QStringLiteral("No Template"),
                         QStringLiteral("Import an existing MX Simulator setup first."));
        return;
    }
    const auto name = setup_action_dialog(
        QStringLiteral("New Setup"),
        QStringLiteral("Copies tuning and rider settings from your current setup. Bike, wheels, helmet, "
                       "graphics, and gear start unequipped."),
        QStringLiteral("CREATE SETUP"), QStringLiteral("New Setup"));
    if (!name)
        return;
    if (refuse_new_name(this, *name))
        return;
    // Read from the disk: edits not yet saved are not part of the new setup.
    const QString template_path = current && QFileInfo::exists(*current) ? *current : listed.first();
    const QString target = in_setups(*name);
    report_failure(this, QStringLiteral("Create Failed"), [&] {
        const QString text = new_setup_text(decode_utf8_lenient(read_file_bytes(template_path), true));
        make_folders(locations().SETUPS);
        create_new_file(target, setup_text_bytes(text));
        const std::string template_key = QFileInfo(template_path).fileName().toStdString();
        // The template's stored rider name and number are copied to the new file name. This must
        // come before load_setup, because fill_identity looks there first and would otherwise fall
        // back to the texts in the file.
        if (rider_identities.contains(template_key)) {
            rider_identities[name->toStdString()] = rider_identities[template_key];
            prefs["rider_identities"] = rider_identities;
            save_prefs();
        }
        refresh_setups();
        // Passing false opens the new setup for editing without applying it: its kit is still
        // empty.
        load_setup(target, false);
    });
}

// Adds the chosen file to the library without opening it, so the editor keeps the setup it shows.
void Rigbay::import_setup()
{
    const QString chosen = ui_seam().open_file(this, QStringLiteral("Import MX Simulator Setup"), QDir::homePath(),
                                               QStringLiteral("All Files (*)"));
    if (chosen.isEmpty())
        return;
    // The file keeps its name, which must suit every system the library may move to; checked
    // before reading, since on Windows a device name would read the device.
    const QString file_name = QFileInfo(chosen).fileName();
    if (!safe_filename(file_name)) {
        const QString why = windows_name_problem(file_name).value_or(
            QStringLiteral("\"%1\" holds a character that a file name can't hold on Windows.").arg(file_name));
        show_warning(this, INVALID_NAME_TITLE, why + QStringLiteral(" Rename the file, then import it."));
        return;
    }
    report_failure(this, QStringLiteral("Import Failed"), [&] {
        // This asks whether the key is there, not whether it has a value.
        if (!setup_data(chosen).contains(QStringLiteral("bike"))) {
            show_warning(this, QStringLiteral("Invalid Setup"), QStringLiteral("This file has no bike= setting."));
            return;
        }
        make_folders(locations().SETUPS);
        const QString target = in_setups(file_name);
        if (name_taken(target)) {
            show_warning(this, QStringLiteral("Already Exists"),
                         QStringLiteral("A setup with that filename already exists."));
            return;
        }
        copy_to_new_file(chosen, target);
        refresh_setups();
    });
}

void Rigbay::delete_setup(const QString& path)
{
    const QString file_name = QFileInfo(path).fileName();
    const auto confirmed = setup_action_dialog(
        QStringLiteral("Delete Setup"),
        QStringLiteral("Are you sure you want to delete \"%1\"?\nA backup will be created first.").arg(file_name),
        QStringLiteral("DELETE SETUP"), std::nullopt, true);
    // Confirming gives an empty text here, as the dialog has no name field; no value at all means
    // cancelled.
    if (!confirmed)
        return;
    report_failure(this, QStringLiteral("Delete Failed"), [&] {
        // The setup goes only once its backup is safely written.
        copy_with_times(path, locations().BACKUPS + QLatin1Char('/') + file_name + QLatin1Char('.') +
                                  backup_stamp() + QStringLiteral(".bak"));
        remove_file(path);
        // Emptied only after the file is gone, so a failed backup or removal leaves the open setup
        // and its unsaved edits in the editor.
        if (current && *current == path)
            clear_editor();
        refresh_setups();
    });
}

void Rigbay::clear_editor()
{
    // Reset before the fields are cleared: without an open setup record_identity refuses, so the
    // emptied name and number can't be stored as the identity of the setup that was open.
    current.reset();
    original = SetupRecord();
    selected_label->setText(QStringLiteral("SELECT A SETUP FROM MY SETUPS"));
    name_edit->clear();
    number_edit->clear();
    for (const auto& [key, editor] : controls) {
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentText(QString());
        else if (auto* panel = qobject_cast<NumericPanel*>(editor))
            set_numeric(panel, QStringLiteral("0"));
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->clear();
    }
}
