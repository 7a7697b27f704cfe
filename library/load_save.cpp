/*
 * Moves a setup between its file, the editor widgets and the game's configuration. load_setup
 * reads the file, fills the editors and, when asked, activates the setup; save_changes goes the
 * other way, turning the editors into a change list, rewriting the file and activating it together
 * with the camera values. original and numeric_originals hold what the file said when it was last
 * read, and change_set checks the editors against them, so both must be renewed after a load or a
 * save. The active_setup preference is set after activation has succeeded, so a failed activation
 * leaves it as it was.
 */
#include "window/rigbay.h"

#include "gamefiles/config.h"
#include "gamefiles/errors.h"
#include "gamefiles/probe.h"
#include "gamefiles/setup_rewrite.h"
#include "gamefiles/tables.h"
#include "gamefiles/text.h"
#include "library/cards.h"
#include "library/numeric_panel.h"
#include "window/dialogs.h"

#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

// Loading a setup into the editor, saving the editor back into the file and the game's
// configuration, and the two operations on the loaded setup.

namespace {

// The bare file name is the key in rider_identities and the value of active_setup, so neither
// depends on where the setups folder lies.
QString file_name_of(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Trimming makes a bike value of white space alone count as no bike.
QString retained_note(const SetupRecord& record)
{
    return utrim(record.value(QStringLiteral("bike"))).isEmpty() ? QStringLiteral(" • Previous bike retained")
                                                                 : QString();
}

// Floor division, so a notice wider than the window still sits in the middle.
int half_floor(int v)
{
    // Plain integer division rounds toward zero, so -5 / 2 would give -2. Here -5 gives -((5 + 1)
    // / 2) = -3 and -4 gives -((4 + 1) / 2) = -2, while 5 gives 2.
    return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// A fixed list can't show a value it doesn't offer, and setCurrentText would leave the choice
// of the setup loaded before in view (and in the next save); it then shows no choice.
void show_choice(QComboBox* combo, const QString& value)
{
    // findText compares the whole text, case included, and gives -1 when nothing fits. Index -1
    // clears the choice, and change_set later takes it as a sign to leave the file's value alone.
    if (combo->isEditable())
        combo->setCurrentText(value);
    else
        combo->setCurrentIndex(combo->findText(value));
}

// Whether the player gave a value to an editor whose key the setup file lacks: loading leaves
// a number at its panel's default and a dropdown without text or choice, which are no values
// of the setup and must not reach the file or the game.
bool given_a_value(const QWidget* editor)
{
    // The number in the spin box can't tell a default from a choice, so the panel's edited flag
    // decides.
    if (const auto* panel = qobject_cast<const NumericPanel*>(editor))
        return panel->edited;
    if (const auto* combo = qobject_cast<const QComboBox*>(editor))
        return combo->isEditable() ? !combo->currentText().isEmpty() : combo->currentIndex() >= 0;
    // A line edit counts as given even when it is empty, so change_set lists its key although the
    // file lacked it.
    return true;
}

} // namespace

// With apply false, as new_setup calls it, the setup is opened for editing and neither the game's
// config nor active_setup changes. With apply true the editors are filled before activation, so a
// setup that fails to activate is still open for editing.
void Rigbay::load_setup(const QString& path, bool apply)
{
    SetupRecord record;
    try {
        // Read into a local first: if the file can't be read, current, original and the editors
        // still belong to the setup that was open before.
        record = setup_data(path);
    } catch (const OsError& e) {
        show_critical(this, QStringLiteral("Read Error"), e.text());
        return;
    }
    const QString name = file_name_of(path);
    original = record;
    current = path;
    numeric_originals.clear();
    selected_label->setText(QStringLiteral("EDITING: ") + setup_title(name));
    fill_identity(name, record);
    fill_editors(record);
    render_setups();
    if (!apply) {
        status->setText(QStringLiteral("Editing new setup — ") + name +
                        QStringLiteral(" • Choose your bike and equipment, then save"));
        return;
    }
    ActivationResult result;
    try {
        result = activate_setup_config(path);
    } catch (const std::exception& e) {
        const QString why = error_text(e);
        status->setText(QStringLiteral("Selected ") + name + QStringLiteral(", but activation failed: ") + why);
        show_warning(this, QStringLiteral("Could Not Activate Setup"),
                     QStringLiteral("Selected \"") + name +
                         QStringLiteral("\", but MX Simulator settings were not changed.\n\n") + why);
        return;
    }
    // The game config is updated by now: a failed preferences write must not be reported as
    // a failed activation, so it ends the operation quietly.
    prefs["active_setup"] = name.toStdString();
    if (!save_prefs_quietly())
        return;
    status->setText(QStringLiteral("✓ ACTIVE — ") + name + QStringLiteral(" • ") +
                    QString::number(result.matched.size()) + QStringLiteral(" settings applied") +
                    retained_note(record));
}

// An entry in rider_identities wins over the file, field by field: if it has a text for the name
// but none for the number, the number comes from the record. An entry that is no object counts as
// empty.
void Rigbay::fill_identity(const QString& file_name, const SetupRecord& record)
{
    const auto stored = rider_identities.find(file_name.toStdString());
    const Json identity = stored != rider_identities.end() && stored->is_object() ? *stored : Json::object();
    const auto field = [&](const char* field_name) {
        const auto it = identity.find(field_name);
        if (it != identity.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
        return record.value(QString::fromLatin1(field_name));
    };
    // record_identity refuses while this flag is set. Without it, a change notification from the
    // first field could store the new name beside the number of the setup shown before.
    _loading_identity = true;
    name_edit->setText(field("name"));
    number_edit->setText(field("number"));
    _loading_identity = false;
}

void Rigbay::fill_editors(const SetupRecord& record)
{
    for (const auto& [key, editor] : controls) {
        const QString value = record.value(key);
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            show_choice(combo, value);
        } else if (auto* panel = qobject_cast<NumericPanel*>(editor)) {
            set_numeric(panel, value);
            // Keeps the exact text of the file, since the spin box may round it to two decimals or
            // hold it at a limit. change_set hands this text back for a panel the player left
            // alone.
            numeric_originals.insert(key, value);
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            edit->setText(value);
        }
    }
}

// Copies the two identity fields into rider_identities and prefs, in memory only, and tells
// whether it did; writing to disk is left to the caller. Without an open setup there is no file
// name to store them under.
bool Rigbay::record_identity()
{
    if (!current || _loading_identity)
        return false;
    Json identity = Json::object();
    identity["name"] = name_edit->text().toStdString();
    identity["number"] = number_edit->text().toStdString();
    rider_identities[file_name_of(*current).toStdString()] = identity;
    prefs["rider_identities"] = rider_identities;
    return true;
}

void Rigbay::remember_identity()
{
    // A failed write keeps the record in memory for the next successful one.
    if (record_identity())
        save_prefs_quietly();
}

// Takes the panels as they stand, edited or not, under the keys that camera_config_key gives.
ConfigValues Rigbay::camera_values() const
{
    ConfigValues values;
    for (const auto& [key, panel] : camera_controls)
        values.insert(camera_config_key(key), panel->spin->value());
    return values;
}

// Builds the list that check_setup_values checks and save_setup_file writes. Name and number go in
// unconditionally; another key is left out when the file lacks it and the player gave it no value.
SetupChanges Rigbay::change_set() const
{
    SetupChanges changes;
    changes.emplace_back(QStringLiteral("name"), name_edit->text());
    changes.emplace_back(QStringLiteral("number"), number_edit->text());
    for (const auto& [key, editor] : controls) {
        if (!original.contains(key) && !given_a_value(editor))
            continue;
        QString value = get_value(editor);
        const auto* panel = qobject_cast<const NumericPanel*>(editor);
        const auto kept = numeric_originals.constFind(key);
        // A number the player left alone keeps the text the file wrote it with, even where the
        // spin box can't hold it (more decimals, out of range); so does one edited back to it.
        if (panel && kept != numeric_originals.constEnd()) {
            // With 1.2345 in the file the spin box holds 1.23: untouched, the save keeps 1.2345;
            // edited to 1.5, it takes the panel's value. With 2.50 in the file, a change to 3 and
            // back to 2.5 compares equal and keeps 2.50. Text that is no number gives none, and
            // the panel's value stands.
            const std::optional<double> read = read_number(*kept);
            if (read && (!panel->edited || *read == panel->spin->value()))
                value = *kept;
        }
        // A fixed list showing no choice leaves the file's own value as it is.
        const auto* combo = qobject_cast<const QComboBox*>(editor);
        // The key is in the file at this point, because given_a_value has already dropped a list
        // without a choice whose key the file lacks.
        if (combo && !combo->isEditable() && combo->currentIndex() < 0)
            value = original.value(key);
        changes.emplace_back(key, value);
    }
    return changes;
}

// A step that fails ends the save, so the order limits the damage: a failed preferences write
// leaves the setup file alone, and a failed rewrite leaves the game's config alone. The check for
// a running game comes first and so covers the camera-only path too.
void Rigbay::save_changes()
{
    if (game_is_running()) {
        show_warning(this, QStringLiteral("Close MX Simulator"),
                     QStringLiteral("Close MX Simulator completely before saving changes.\n"
                                    "The game may overwrite its config while running."));
        return;
    }
    const ConfigValues camera = camera_values();
    // current can still name a file that was moved or deleted outside the program; then the camera
    // values are all that can be saved.
    if (!current || !QFileInfo(*current).isFile()) {
        save_camera_only(camera);
        return;
    }
    const SetupChanges changes = change_set();
    const QString path = *current;
    try {
        // Refused before anything is recorded or written.
        check_setup_values(changes);
    } catch (const std::exception& e) {
        show_critical(this, QStringLiteral("Setup Save Failed"), error_text(e));
        return;
    }
    // The identity is stored along with the file because fill_identity prefers the stored entry:
    // an older one would hide the name and number saved now.
    if (record_identity() && !save_prefs_quietly())
        return;
    if (!rewrite_loaded_setup(path, changes))
        return;
    const QString name = file_name_of(path);
    ActivationResult result;
    try {
        result = activate_setup_config(path, camera);
    } catch (const std::exception& e) {
        const QString why = error_text(e);
        status->setText(QStringLiteral("Setup saved, but game config update failed: ") + why);
        show_warning(this, QStringLiteral("Setup Saved — Activation Failed"),
                     QStringLiteral("Your setup file was saved, but MX Simulator config was not updated.\n\n") + why);
        return;
    }
    // As on selecting: the config is written, so a failed preferences write ends quietly.
    prefs["active_setup"] = name.toStdString();
    if (!save_prefs_quietly())
        return;
    // rewrite_loaded_setup has read original again, so the note judges the bike just saved and not
    // the one loaded earlier.
    status->setText(QStringLiteral("✓ SAVED — ") + name + QStringLiteral(" • ") +
                    QString::number(result.matched.size()) + QStringLiteral(" settings applied") +
                    retained_note(original));
    show_saved_confirmation();
}

void Rigbay::save_camera_only(const ConfigValues& camera)
{
    try {
        write_config_camera(camera);
        status->setText(QStringLiteral("Camera settings saved • Select a setup to save bike and rider settings"));
        show_saved_confirmation();
    } catch (const std::exception& e) {
        show_critical(this, QStringLiteral("Save Failed"), error_text(e));
    }
}

// Writes the file, then reads it back so that the next change_set starts from what is on disk; the
// widgets are not filled again. A failure at any point, the list refresh included, gives false,
// and save_changes then skips activation.
bool Rigbay::rewrite_loaded_setup(const QString& path, const SetupChanges& changes)
{
    try {
        save_setup_file(path, changes);
        original = setup_data(path);
        numeric_originals.clear();
        for (const auto& [key, editor] : controls)
            if (qobject_cast<NumericPanel*>(editor) && original.contains(key))
                numeric_originals.insert(key, original.value(key));
        refresh_setups();
        return true;
    } catch (const std::exception& e) {
        show_critical(this, QStringLiteral("Setup Save Failed"), error_text(e));
        return false;
    }
}

// The label and the timer are made on first use and reused later; their parents, the central
// widget and the window, delete them.
void Rigbay::show_saved_confirmation()
{
    QWidget* root = centralWidget();
    if (!_saved_notice) {
        _saved_notice = new QLabel(QStringLiteral("Changes Saved"), root);
        _saved_notice->setAlignment(Qt::AlignCenter);
        _saved_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        _saved_notice->setStyleSheet(QStringLiteral(
            "QLabel { color: #f7f9fc; background-color: #20252d; border: 1px solid #515965; "
            "border-radius: 16px; font-family: 'Segoe UI'; font-size: 23px; font-weight: 700; "
            "padding: 22px 38px 22px 38px; }"));
    }
    // The size must be settled before the position is worked out from it: a label 300 wide in an
    // area 1200 wide goes to x = (1200 - 300) / 2 = 450.
    _saved_notice->adjustSize();
    _saved_notice->move(half_floor(root->width() - _saved_notice->width()),
                        half_floor(root->height() - _saved_notice->height()));
    _saved_notice->raise();
    _saved_notice->show();
    if (!_saved_notice_timer) {
        _saved_notice_timer = new QTimer(this);
        _saved_notice_timer->setSingleShot(true);
        connect(_saved_notice_timer, &QTimer::timeout, this, [this] { _saved_notice->hide(); });
    }
    // Starting a running timer begins its time anew, so a second save one second after the first
    // keeps the notice up for another full 1800 ms.
    _saved_notice_timer->start(1800);
}

// Applies the setup as it is on disk: unlike save_changes, it takes nothing from the editors and
// passes no camera values.
void Rigbay::set_as_active()
{
    if (!current || !QFileInfo(*current).isFile()) {
        show_information(this, QStringLiteral("Select a Setup"), QStringLiteral("Select a saved setup in My Setups first."));
        return;
    }
    const QString name = file_name_of(*current);
    const auto answer = ui_seam().message(
        this, QMessageBox::Question, QStringLiteral("Set Active Setup"),
        QStringLiteral("Apply the saved values from ") + name +
            QStringLiteral(" to MX Simulator config?\n\nSave any unsaved Rigbay edits first. MX Simulator must be "
                           "closed.\nA config backup will be created before any change."),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    try {
        const ActivationResult result = activate_setup_config(*current);
        prefs["active_setup"] = name.toStdString();
        save_prefs();
        const QString applied = QString::number(result.matched.size());
        status->setText(QStringLiteral("Active: ") + name + QStringLiteral(" • ") + applied +
                        QStringLiteral(" config keys matched"));
        QString notice = QStringLiteral("Applied ") + applied + QStringLiteral(" existing config settings from ") +
                         name + QStringLiteral(".\n\nBackup: ") +
                         result.backup.value_or(QStringLiteral("No changes needed")) +
                         QStringLiteral("\n\nNow launch MX Simulator normally and verify the bike and suspension "
                                        "settings.");
        if (!result.skipped.isEmpty()) {
            QStringList skipped(result.skipped.cbegin(), result.skipped.cend());
            // Gives the message a fixed order, whatever order the result holds the skipped keys
            // in.
            std::sort(skipped.begin(), skipped.end(), codepoint_less);
            notice += QStringLiteral("\n\nNot present in config (not applied):\n") + skipped.join(QStringLiteral(", "));
        }
        show_information(this, QStringLiteral("Active Setup Updated"), notice);
    } catch (const std::exception& e) {
        show_critical(this, QStringLiteral("Activation Failed"), error_text(e));
    }
}

// For an open setup file named fast, the clipboard gets "/readsetup fast". The command carries the
// name alone, so edits not yet saved have no part in it.
void Rigbay::copy_command()
{
    if (!current) {
        show_information(this, QStringLiteral("Select a Setup"), QStringLiteral("Open a setup first."));
        return;
    }
    const QString command = QStringLiteral("/readsetup ") + file_name_of(*current);
    QGuiApplication::clipboard()->setText(command);
    status->setText(QStringLiteral("Copied ") + command);
}
