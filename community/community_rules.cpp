/*
 * Turns backend JSON and typed text into the values the community views show or send, without
 * touching a widget. Search text is stripped of wildcards and escaped on its way into a pattern.
 * Rows are read through row_text and row_id, then cut by shown_within, and profile_view puts these
 * steps together for one profile. A member of the wrong type leaves as a ValueError, so callers
 * need a catch around the reading of rows.
 */
#include "community/community_rules.h"

#include "gamefiles/errors.h"
#include "gamefiles/text.h"

#include <QRegularExpression>

bool gamertag_allowed(const QString& gamertag)
{
    // \A and \z tie the match to the whole text; "$" in place of \z would also accept a gamertag
    // followed by a line feed.
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9_-]{2,24}\\z"));
    return pattern.match(gamertag).hasMatch();
}

QString like_literal(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    return escaped;
}

std::optional<QString> directory_pattern(const QString& search)
{
    if (search.isEmpty())
        return std::nullopt;
    QString text = search;
    // Wildcards go before the escaping and the outer "%" are added: "50%*" becomes "%50%".
    text.remove(QLatin1Char('%'));
    text.remove(QLatin1Char('*'));
    return QLatin1Char('%') + like_literal(text) + QLatin1Char('%');
}

QString row_text(const nlohmann::ordered_json& row, const char* member)
{
    const auto it = row.find(member);
    if (it == row.end() || it->is_null())
        return QString();
    if (!it->is_string())
        throw ValueError(QStringLiteral("The backend sent a %1 that is not text.").arg(QString::fromUtf8(member)));
    return QString::fromStdString(it->get<std::string>());
}

QString row_id(const nlohmann::ordered_json& row, const char* member)
{
    const auto it = row.find(member);
    if (it == row.end() || it->is_null())
        return QString();
    // Text is taken apart from the rest because dump() would put it in quotes; the number 42 gives
    // "42".
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

QString shown_within(const QString& text, qsizetype limit)
{
    // An unchanged size means nothing was cut. A gamertag of 24 characters stays whole, while one
    // of 25 becomes 24 plus the ellipsis, so the result can be one character over the limit.
    const QString head = code_point_left(text, limit);
    return head.size() == text.size() ? text : head + QChar(0x2026);
}

nlohmann::ordered_json rows_within(const nlohmann::ordered_json& answer, std::size_t limit)
{
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    if (answer.is_array())
        for (const auto& row : answer) {
            if (rows.size() == limit)
                break;
            rows.push_back(row);
        }
    return rows;
}

QString directory_item_text(const QString& gamertag, const QString& bio)
{
    const QString name = shown_within(gamertag, GAMERTAG_LIMIT);
    if (bio.isEmpty())
        return name;
    return name + QStringLiteral("  •  ") + code_point_left(bio, 70);
}

QString avatar_letters(const QString& name)
{
    return code_point_left(name, 2).toUpper();
}

ProfileView profile_view(const nlohmann::ordered_json& row, const QString& user_id, const QString& signed_in_id)
{
    ProfileView view;
    view.user_id = user_id;
    // Signed out, signed_in_id is empty; without the first test an empty user_id would then count
    // as the own profile.
    view.own = !signed_in_id.isEmpty() && user_id == signed_in_id;
    const auto is_public = row.find("is_public");
    // Compared as JSON, so an absent member, null or 0 still leaves the profile public.
    view.is_public = !(is_public != row.end() && *is_public == false);
    view.title = view.own ? QStringLiteral("MY PROFILE") : QStringLiteral("PLAYER PROFILE");
    const QString gamertag = row_text(row, "gamertag");
    view.name = gamertag.isEmpty() ? QStringLiteral("RIDER") : shown_within(gamertag, GAMERTAG_LIMIT);
    // Taken from view.name after its fallback, so a row without a gamertag gets "RI".
    view.avatar = avatar_letters(view.name);
    view.bio = shown_within(row_text(row, "bio"), PROFILE_BIO_LIMIT);
    return view;
}

QString profile_save_failure(const QString& code, const QString& error, const QString& gamertag)
{
    // The unique rule on gamertags: the database's own words name an index, not the problem.
    if (code == QLatin1String("23505"))
        return QStringLiteral("The gamertag \"%1\" is already taken. Choose another one.").arg(gamertag);
    return code_point_left(error, 350);
}
