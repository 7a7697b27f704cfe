// The stand-in's REST tables and Storage buckets.
#include "backend_standin.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>

namespace {

using Json = BackendStandIn::Json;
using Answer = BackendStandIn::Answer;

// A null body is sent as no bytes at all instead of the text "null", while an empty array is still
// written as "[]".
Answer json_answer(int status, const Json& body)
{
    Answer a;
    a.status = status;
    a.body = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    return a;
}

// The answer carries all four keys even when details or hint are left out: a default Json is null,
// so clients can read the key without checking that it exists.
Answer rest_error(int status, const char* code, const QString& message, const Json& details = Json(),
                  const Json& hint = Json())
{
    return json_answer(status, Json{{"code", code}, {"details", details}, {"hint", hint}, {"message", message.toStdString()}});
}

// Storage answers every client error with HTTP 400; the body names the real status.
Answer storage_error(int status, const char* code, const char* error, const QString& message)
{
    // The real status travels as a string in the body, so a 404 leaves as HTTP 400 with
    // "statusCode":"404". Statuses from 500 up become plain 500.
    return json_answer(status >= 500 ? 500 : 400, Json{{"statusCode", QByteArray::number(status).toStdString()},
                                                       {"code", code},
                                                       {"error", error},
                                                       {"message", message.toStdString()}});
}

// How PostgREST compares a column with a filter's text.
std::optional<QString> as_text(const Json& value)
{
    // A null has no text, which lets matches() tell it apart from an empty string. Strings are
    // returned bare, since dump() would add quotes; other values use their JSON text, so true
    // becomes "true" and a filter "eq.true" finds it.
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

// A LIKE pattern as PostgreSQL reads it: "%" (and PostgREST's "*", which it turns into "%"
// first) any run, "_" any one character, a backslash makes the next character literal; none
// when the pattern ends in a lone backslash (PostgreSQL refuses that pattern).
std::optional<QRegularExpression> like_pattern(const QString& pattern, bool case_insensitive)
{
    // The pattern is turned into a regular expression one character at a time: "a_%" becomes
    // "a..*". Ordinary characters are escaped, so a dot in the pattern matches just a dot.
    QString expression;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\\')) {
            // The increment steps from the backslash to the character it protects; landing on the
            // end means there was none. The loop's own increment then moves past that character,
            // so it isn't read again as a wildcard.
            if (++i == pattern.size())
                return std::nullopt;
            // The change from "*" to "%" comes before escapes are read, so an escaped star stands
            // for a literal percent sign.
            const QChar literal = pattern[i] == QLatin1Char('*') ? QLatin1Char('%') : pattern[i];
            expression += QRegularExpression::escape(QString(literal));
        } else if (c == QLatin1Char('%') || c == QLatin1Char('*')) {
            expression += QLatin1String(".*");
        } else if (c == QLatin1Char('_')) {
            expression += QLatin1Char('.');
        } else {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    auto options = QRegularExpression::DotMatchesEverythingOption | QRegularExpression::UseUnicodePropertiesOption;
    if (case_insensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // Anchoring makes the pattern cover the whole value: "ab%" matches "abc" but not "xabc".
    // Without it a match anywhere inside the text would count.
    return QRegularExpression(QRegularExpression::anchoredPattern(expression), options);
}

// "(a,"b,c",d)" into its elements; nullopt when it is not a list.
std::optional<QStringList> in_list(const QString& operand)
{
    if (!operand.startsWith(QLatin1Char('(')) || !operand.endsWith(QLatin1Char(')')))
        return std::nullopt;
    // The scan keeps two flags: quoted is true between quotes, where commas are plain text, and
    // was_quoted remembers that the current item had quotes at some point. For ("a, b", c) the
    // result is "a, b" and "c".
    QStringList items;
    QString current;
    bool quoted = false;
    bool was_quoted = false;
    const QString inner = operand.mid(1, operand.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner[i];
        if (quoted) {
            // Within quotes a backslash takes the next character as it is, so an escaped quote
            // becomes part of the item and doesn't close it.
            if (c == QLatin1Char('\\') && i + 1 < inner.size())
                current += inner[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = was_quoted = true;
        } else if (c == QLatin1Char(',')) {
            // Spaces are part of a quoted item but are trimmed from a bare one.
            items.append(was_quoted ? current : current.trimmed());
            current.clear();
            was_quoted = false;
        } else {
            current += c;
        }
    }
    // A quote that is still open at the end makes the whole operand invalid, and rest() answers
    // 400.
    if (quoted)
        return std::nullopt;
    // The last item has no comma after it and is added here. "()" gives an empty list, which
    // matches no row, while "(a,)" gives "a" and an empty string.
    if (!inner.isEmpty() || was_quoted)
        items.append(was_quoted ? current : current.trimmed());
    return items;
}

// One condition from the query string: "name=eq.abc" gives column "name", op "eq" and operand
// "abc". The op decides which field matches() reads: list for "in", pattern for "like" and
// "ilike", operand for the rest. The list and the pattern are prepared once, before rows are
// looked at.
struct Filter {
    QString column;
    QString op;
    QString operand;
    QStringList list;
    QRegularExpression pattern;
};

// Tells whether one row meets one filter. A column the row lacks counts as null, and "is" is
// handled first because it is the one operator that can be true of a null.
bool matches(const Filter& f, const Json& row)
{
    const Json value = row.contains(f.column.toStdString()) ? row[f.column.toStdString()] : Json();
    if (f.op == QLatin1String("is")) {
        if (f.operand == QLatin1String("null"))
            return value.is_null();
        return value.is_boolean() && value.get<bool>() == (f.operand == QLatin1String("true"));
    }
    const std::optional<QString> text = as_text(value);
    // As in SQL, comparing with null is not true, and that includes "neq": a row whose column is
    // null is left out by "neq.x" as well as by "eq.x".
    if (!text)
        return false;
    if (f.op == QLatin1String("eq"))
        return *text == f.operand;
    if (f.op == QLatin1String("neq"))
        return *text != f.operand;
    if (f.op == QLatin1String("in"))
        return f.list.contains(*text);
    // Just "like" and "ilike" arrive here, because rest() refuses unknown operators before it
    // stores a filter. A new operator accepted there needs its own branch above this line.
    return f.pattern.match(*text).hasMatch();
}

// Returns -1, 0 or 1 for the sort in rest(). Two numbers compare by value, so 9 comes before 10;
// other pairs compare as text, where "10" comes before "9". The times made by complete_row() have
// a fixed width, so their text order is their time order.
int compare(const Json& a, const Json& b)
{
    if (a.is_number() && b.is_number())
        return a.get<double>() < b.get<double>() ? -1 : a.get<double>() > b.get<double>() ? 1 : 0;
    const QString x = as_text(a).value_or(QString());
    const QString y = as_text(b).value_or(QString());
    return x < y ? -1 : x > y ? 1 : 0;
}

// Looks up one preference in a header such as "return=representation,resolution=merge-duplicates".
// The first match wins, parts that aren't a single name=value pair are passed over, and an absent
// preference gives an empty string, which the callers treat as not asked for.
QString prefer(const BackendStandIn::Request& request, const char* name)
{
    for (const QByteArray& part : request.headers.value("prefer").split(',')) {
        const QList<QByteArray> pair = part.trimmed().split('=');
        if (pair.size() == 2 && pair[0] == name)
            return QString::fromLatin1(pair[1]);
    }
    return {};
}

// The file part of a multipart upload: its bytes and content type.
std::optional<std::pair<QByteArray, QByteArray>> multipart_file(const QByteArray& content_type, const QByteArray& body)
{
    const qsizetype at = content_type.indexOf("boundary=");
    if (at < 0)
        return std::nullopt;
    // The 9 is the length of "boundary=". The value ends at the next semicolon and may stand in
    // quotes, which don't belong to the delimiter in the body.
    QByteArray boundary = content_type.mid(at + 9).split(';').first().trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        // The 2 skips the line break after the delimiter, so the part's headers start here.
        const qsizetype head_start = pos + delimiter.size() + 2;
        const qsizetype head_end = body.indexOf("\r\n\r\n", head_start);
        // The line break before the next delimiter belongs to the delimiter, not to the content.
        // Searching for both together keeps the file's own line breaks and adds none.
        const qsizetype next = body.indexOf("\r\n" + delimiter, head_end);
        // The closing delimiter has no headers and no delimiter after it, so a form without a part
        // called "file" ends here.
        if (head_end < 0 || next < 0)
            return std::nullopt;
        const QByteArray head = body.mid(head_start, head_end - head_start);
        if (head.toLower().contains("name=\"file\"")) {
            QByteArray type = "text/plain;charset=UTF-8";
            // Splitting at the newline leaves a carriage return on each line; trimmed() removes it
            // together with the space after the colon. A part without this header keeps the
            // default type set above.
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-type:"))
                    type = line.mid(13).trimmed();
            // The 4 skips the blank line between headers and content. With head_end at 60 and next
            // at 100, the file starts at 64 and is 36 bytes long.
            return std::pair{body.mid(head_end + 4, next - head_end - 4), type};
        }
        // Moves past the line break onto the delimiter itself, the same position the first round
        // starts from.
        pos = next + 2;
    }
    return std::nullopt;
}

// Query names that are parameters and not column filters. rest() skips them when it builds
// filters; a name outside this set has to be a column of the table or the request is refused with
// 400.
const QSet<QString> RESERVED = {QStringLiteral("select"), QStringLiteral("order"), QStringLiteral("limit"),
                                QStringLiteral("offset"), QStringLiteral("on_conflict"), QStringLiteral("columns")};

} // namespace

// Fills in the values a database would supply, then rebuilds the row from the table's own column
// list: columns not given become null, and keys outside the list are dropped. Both callers check
// that the table has a rule before they come here.
BackendStandIn::Json BackendStandIn::complete_row(const QString& table, Json row)
{
    const TableRule& rule = rules[table];
    // No id is made up for a profile, so its caller has to bring one. For other tables just a
    // missing key is filled; an id given as null stays null.
    if (!row.contains("id") && table != QLatin1String("profiles"))
        row["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    // The serial number adds one more millisecond for each row, so rows made in the same instant
    // still sort in the order they were made. With serial_ at 4, two rows made at .100 get .105
    // and .106.
    if (!row.contains("created_at"))
        row["created_at"] = QDateTime::currentDateTimeUtc()
                                .addMSecs(++serial_)
                                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz+00:00"))
                                .toStdString();
    if (table == QLatin1String("profiles") && !row.contains("is_public"))
        row["is_public"] = true;
    Json complete = Json::object();
    for (const QString& c : rule.columns)
        complete[c.toStdString()] = row.contains(c.toStdString()) ? row[c.toStdString()] : Json();
    return complete;
}

// Puts a row straight into the table, without the owner and uniqueness checks of a POST. The
// completed row is returned so that the caller learns the id and time it was given. An unknown
// table ends the program.
BackendStandIn::Json BackendStandIn::seed(const QString& table, Json row)
{
    if (!rules.contains(table))
        qFatal("the stand-in has no such table");
    row = complete_row(table, std::move(row));
    tables[table].push_back(row);
    return row;
}

// Returns a copy of the first match in stored order, or null when there is none. The comparison is
// between JSON values, so the number 1 doesn't find the string "1"; a null value also finds rows
// that lack the column.
BackendStandIn::Json BackendStandIn::find_row(const QString& table, const QString& column, const Json& value) const
{
    for (const Json& row : tables.value(table))
        if (row.value(column.toStdString(), Json()) == value)
            return row;
    return Json();
}

// Stores an object directly, without the owner, type and size checks that storage() makes for
// uploads. An object already at that path is replaced.
void BackendStandIn::put_object(const QString& bucket, const QString& path, const QByteArray& bytes,
                                const QByteArray& content_type, const QString& owner)
{
    buckets[bucket].objects[path] = {bytes, content_type, owner};
}

// Answers one table request. Table, token, filters and selected columns are checked in that order
// before the method is looked at, so a request refused in those steps has changed no row. The
// lambdas in between hold the reading rules and the answer's shape, which the method branches
// share.
BackendStandIn::Answer BackendStandIn::rest(const Request& request)
{
    const QString table = request.path.mid(9);
    if (!rules.contains(table))
        return rest_error(404, "PGRST205",
                          QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(table));
    const TableRule& rule = rules[table];
    // There are three cases: no value is a request without a user and goes on, an empty string is
    // answered as an expired token, and other text is the user's id, which is compared with the
    // owner column.
    const std::optional<QString> user = bearer(request);
    if (user && user->isEmpty()) {
        Answer a = rest_error(401, "PGRST303", QStringLiteral("JWT expired"));
        a.headers.push_back({"WWW-Authenticate", R"(Bearer error="invalid_token", error_description="JWT expired")"});
        return a;
    }
    auto unknown_column = [&](const QString& column) {
        return rest_error(400, "42703", QStringLiteral("column %1.%2 does not exist").arg(table, column));
    };

    QList<Filter> filters;
    for (const auto& [name, value] : request.query) {
        if (RESERVED.contains(name))
            continue;
        if (!rule.columns.contains(name))
            return unknown_column(name);
        // Just the first dot separates, so "eq.a.b" has the operand "a.b". Without a dot, left(-1)
        // returns the whole value as the operator, and the operator check below decides on it.
        const qsizetype dot = value.indexOf(QLatin1Char('.'));
        Filter f{name, value.left(dot), dot < 0 ? QString() : value.mid(dot + 1), {}, {}};
        if (f.op == QLatin1String("in")) {
            const auto items = in_list(f.operand);
            if (!items)
                return rest_error(400, "PGRST100", QStringLiteral("failed to parse filter (%1)").arg(value));
            f.list = *items;
        } else if (f.op == QLatin1String("ilike") || f.op == QLatin1String("like")) {
            const auto pattern = like_pattern(f.operand, f.op == QLatin1String("ilike"));
            if (!pattern)
                return rest_error(400, "22025", QStringLiteral("LIKE pattern must not end with escape character"));
            f.pattern = *pattern;
        } else if (f.op != QLatin1String("eq") && f.op != QLatin1String("neq") && f.op != QLatin1String("is")) {
            return rest_error(400, "PGRST100", QStringLiteral("failed to parse filter (%1)").arg(value));
        }
        filters.append(f);
    }
    // Row-level reading: private profiles reach only their owners.
    auto visible = [&](const Json& row) {
        // A row is hidden just when is_public is exactly false. A missing or null value counts as
        // public.
        if (!rule.hide_private || row.value("is_public", Json(true)) != Json(false))
            return true;
        return user && row.value(rule.owner.toStdString(), Json()) == Json(user->toStdString());
    };
    // A row must be visible and pass every filter. GET and DELETE share this test, so a delete
    // can't reveal or remove a row that reading would hide.
    auto selected = [&](const Json& row) {
        if (!visible(row))
            return false;
        for (const Filter& f : filters)
            if (!matches(f, row))
                return false;
        return true;
    };
    QStringList columns;
    const QString select = request.query_value(QStringLiteral("select"));
    for (const QString& c : select.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = c.trimmed();
        if (name != QLatin1String("*") && !rule.columns.contains(name))
            return unknown_column(name);
        // A column named twice, as in "id,*", does no harm: project() writes into an object, where
        // the second write replaces the first.
        columns.append(name == QLatin1String("*") ? rule.columns : QStringList{name});
    }
    if (columns.isEmpty())
        columns = rule.columns;
    auto project = [&](const Json& row) {
        Json out = Json::object();
        for (const QString& c : columns)
            out[c.toStdString()] = row.value(c.toStdString(), Json());
        return out;
    };
    auto rows_answer = [&](int status, const Json& rows) {
        Json projected = Json::array();
        for (const Json& row : rows)
            projected.push_back(project(row));
        if (request.headers.value("accept").startsWith("application/vnd.pgrst.object+json")) {
            if (projected.size() != 1)
                return rest_error(406, "PGRST116", QStringLiteral("Cannot coerce the result to a single JSON object"),
                                  QStringLiteral("The result contains %1 rows").arg(qsizetype(projected.size())).toStdString());
            Answer a = json_answer(status, projected.front());
            a.content_type = "application/vnd.pgrst.object+json; charset=utf-8";
            return a;
        }
        Answer a = json_answer(status, projected);
        a.headers.push_back({"Content-Range", projected.empty() ? QByteArray("*/*")
                                                             : "0-" + QByteArray::number(qsizetype(projected.size()) - 1) + "/*"});
        return a;
    };
    const bool representation = prefer(request, "return") == QLatin1String("representation");
    // This is a reference into the table, so assigning to it is what makes a POST or DELETE take
    // effect.
    Json& stored = tables[table];

    if (request.method == QLatin1String("GET")) {
        // Matching rows are copied, so sorting and cutting them leaves the table's own order
        // alone.
        Json rows = Json::array();
        for (const Json& row : stored)
            if (selected(row))
                rows.push_back(row);
        const QStringList order = request.query_value(QStringLiteral("order")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The columns are checked before sorting because the comparison function has no way to
        // return an error answer.
        for (const QString& term : order) {
            const QString column = term.section(QLatin1Char('.'), 0, 0);
            if (!rule.columns.contains(column))
                return unknown_column(column);
        }
        // The sort is stable: rows that are equal in every term, or a request without an order,
        // keep the order in which they were stored.
        std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
            for (const QString& term : order) {
                const std::string column = term.section(QLatin1Char('.'), 0, 0).toStdString();
                // The second section is the direction: "created_at.desc" sorts downwards, and a
                // term without "desc" there sorts upwards.
                const bool desc = term.section(QLatin1Char('.'), 1, 1) == QLatin1String("desc");
                const Json x = a.value(column, Json());
                const Json y = b.value(column, Json());
                if (x.is_null() != y.is_null())
                    return desc ? x.is_null() : y.is_null(); // nulls last ascending, first descending
                const int c = compare(x, y);
                if (c != 0)
                    return desc ? c > 0 : c < 0;
            }
            return false;
        });
        if (!request.query_value(QStringLiteral("limit")).isEmpty()) {
            bool ok = false;
            const int limit = request.query_value(QStringLiteral("limit")).toInt(&ok);
            if (!ok || limit < 0)
                return rest_error(400, "PGRST100", QStringLiteral("failed to parse limit"));
            // The cast relies on the check above, as a negative limit would turn into a huge
            // number. A limit of 0 leaves an empty array, and one beyond the row count changes
            // nothing.
            if (rows.size() > size_t(limit))
                rows.erase(rows.begin() + limit, rows.end());
        }
        return rows_answer(200, rows);
    }

    if (request.method == QLatin1String("POST")) {
        if (!request.body.is_object() && !request.body.is_array())
            return rest_error(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        // A single object is wrapped so that one loop serves both forms of body.
        const Json incoming = request.body.is_array() ? request.body : Json::array({request.body});
        const QString resolution = prefer(request, "resolution");
        const bool upsert = resolution == QLatin1String("merge-duplicates") ||
                            resolution == QLatin1String("ignore-duplicates");
        const QString conflict_column =
            request.query_value(QStringLiteral("on_conflict")).isEmpty() ? QStringLiteral("id")
                                                                         : request.query_value(QStringLiteral("on_conflict"));
        // The rows are built up in a copy, and the table is replaced after the last one has
        // passed. If the third row is refused, the first two aren't kept either. Rows of one
        // request also see each other here: two with the same id in a plain insert give 409.
        Json next = stored;
        Json written = Json::array();
        bool inserted_any = false;
        auto refused = [&]() {
            return rest_error(user ? 403 : 401, "42501",
                              QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(table));
        };
        for (const Json& row : incoming) {
            if (!row.is_object())
                return rest_error(400, "PGRST102", QStringLiteral("All object keys must match"));
            for (auto it = row.begin(); it != row.end(); ++it)
                if (!rule.columns.contains(QString::fromStdString(it.key())))
                    return rest_error(400, "PGRST204",
                                      QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                          .arg(QString::fromStdString(it.key()), table));
            // The row itself has to name the user as its owner; a row that leaves the owner column
            // out is refused, not filled in.
            if (!user || row.value(rule.owner.toStdString(), Json()) != Json(user->toStdString()))
                return refused();
            std::optional<size_t> existing;
            const std::string conflict_key = conflict_column.toStdString();
            // A row without the conflict column can't name an existing one, so it is treated as an
            // insert even in an upsert.
            if (upsert && row.contains(conflict_key))
                for (size_t i = 0; i < next.size(); ++i)
                    if (next[i].value(conflict_key, Json()) == row[conflict_key])
                        existing = i;
            Json result;
            if (existing) {
                // The stored row must belong to the user too. Checking just the incoming row would
                // let an upsert with someone else's id take that row over. This comes before the
                // test for ignored duplicates, so those are refused as well.
                if (next[*existing].value(rule.owner.toStdString(), Json()) != Json(user->toStdString()))
                    return refused();
                // The stored row stays as it is, and the skipped one is missing from the returned
                // rows.
                if (resolution == QLatin1String("ignore-duplicates"))
                    continue;
                // Merging starts from the stored row and replaces just the keys that were sent:
                // {"id":7,"name":"b"} over {"id":7,"name":"a","bio":"x"} keeps the bio.
                result = next[*existing];
                for (auto it = row.begin(); it != row.end(); ++it)
                    result[it.key()] = it.value();
            } else {
                result = complete_row(table, row);
                inserted_any = true;
            }
            // Unique columns: the primary key and the table's own.
            for (const QString& column : QStringList{QStringLiteral("id")} + rule.unique) {
                const std::string c = column.toStdString();
                // Nulls don't collide with each other, as in a unique constraint in SQL. This also
                // passes over "id" for a table without such a column.
                if (result.value(c, Json()).is_null())
                    continue;
                // The row being merged is left out of the comparison; otherwise it would collide
                // with its own stored form.
                for (size_t i = 0; i < next.size(); ++i)
                    if ((!existing || i != *existing) && next[i].value(c, Json()) == result[c])
                        return rest_error(409, "23505",
                                          QStringLiteral("duplicate key value violates unique constraint \"%1_%2_key\"")
                                              .arg(table, column),
                                          QStringLiteral("Key (%1)=(%2) already exists.")
                                              .arg(column, as_text(result[c]).value_or(QString()))
                                              .toStdString());
            }
            if (existing)
                next[*existing] = result;
            else
                next.push_back(result);
            written.push_back(result);
        }
        stored = next;
        // A plain insert gives 201. An upsert gives 201 if at least one row was new, so one merged
        // and one new row give 201, and merges alone give 200.
        const int status = !upsert || inserted_any ? 201 : 200;
        if (!representation) {
            Answer a;
            a.status = status;
            return a;
        }
        return rows_answer(status, written);
    }

    if (request.method == QLatin1String("DELETE")) {
        // Rows that the rules hide are simply not removed: no error, as the backend answers.
        Json kept = Json::array();
        Json removed = Json::array();
        for (const Json& row : stored) {
            // Reading a public row doesn't allow removing it: the owner has to match as well.
            // Without filters this takes all of the user's own rows, and without a user it takes
            // none.
            const bool own = user && row.value(rule.owner.toStdString(), Json()) == Json(user->toStdString());
            (own && selected(row) ? removed : kept).push_back(row);
        }
        stored = kept;
        if (!representation) {
            Answer a;
            a.status = 204;
            return a;
        }
        return rows_answer(200, removed);
    }
    return rest_error(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(request.method));
}

// Answers one object request. The rest of the path is split into bucket and object:
// "avatars/u1/a.png" is the object "u1/a.png" in "avatars". The token is checked next, then the
// method decides which bucket and owner rules apply. DELETE works on a bucket with the names in
// its body; a DELETE with an object path ends in the 405 at the bottom.
BackendStandIn::Answer BackendStandIn::storage(const Request& request)
{
    QString rest = request.path.mid(QStringLiteral("/storage/v1/object/").size());
    if (!request.path.startsWith(QLatin1String("/storage/v1/object/")))
        return storage_error(404, "NoSuchKey", "not_found", QStringLiteral("Route not found"));
    bool public_route = false;
    // The two route words are removed for GET alone. With other methods the first segment is taken
    // as the bucket's name, whatever it is.
    if (request.method == QLatin1String("GET")) {
        if (rest.startsWith(QLatin1String("public/"))) {
            public_route = true;
            rest = rest.mid(7);
        } else if (rest.startsWith(QLatin1String("authenticated/"))) {
            rest = rest.mid(14);
        }
    }
    const QString bucket_name = rest.section(QLatin1Char('/'), 0, 0);
    const QString path = rest.section(QLatin1Char('/'), 1);
    const std::optional<QString> user = bearer(request);
    if (user && user->isEmpty())
        return storage_error(403, "AccessDenied", "Unauthorized", QStringLiteral("jwt expired"));
    const auto found = buckets.find(bucket_name);
    // A bucket can be listed and still be marked as not existing; both cases are treated alike.
    // Test this before using found, which may be the end iterator.
    const bool exists = found != buckets.end() && found->exists;
    auto no_bucket = [] { return storage_error(404, "NoSuchBucket", "Bucket not found", QStringLiteral("Bucket not found")); };
    // A user owns the paths whose first folder is the user's id. The whole segment is compared, so
    // "u1" owns "u1/a.png" but not "u10/a.png".
    auto own_path = [&](const QString& p) { return user && p.section(QLatin1Char('/'), 0, 0) == *user; };

    if (request.method == QLatin1String("DELETE") && path.isEmpty()) {
        if (!request.body.is_object() || !request.body.contains("prefixes") || !request.body["prefixes"].is_array() ||
            request.body["prefixes"].empty())
            return storage_error(400, "InvalidRequest", "Bad Request",
                                 QStringLiteral("body/prefixes must NOT have fewer than 1 items"));
        Json removed = Json::array();
        // Deleting from a missing bucket is answered with an empty list and not with an error,
        // unlike an upload or a download.
        if (!exists)
            return json_answer(200, removed);
        for (const Json& p : request.body["prefixes"]) {
            if (!p.is_string())
                continue;
            const QString name = QString::fromStdString(p.get<std::string>());
            // Names that belong to others or don't exist are passed over silently; the client sees
            // from the returned list what was really removed.
            if (!own_path(name) || !found->objects.contains(name))
                continue;
            // take() removes the object and hands it over, so its size and type can still be
            // reported. A name listed twice is no longer found the second time.
            const StoredObject object = found->objects.take(name);
            removed.push_back({{"name", name.toStdString()},
                               {"bucket_id", bucket_name.toStdString()},
                               {"owner", object.owner.toStdString()},
                               {"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                               {"metadata", {{"size", object.bytes.size()}, {"mimetype", object.content_type.toStdString()}}}});
        }
        return json_answer(200, removed);
    }
    if (path.isEmpty())
        return storage_error(400, "InvalidKey", "Invalid Input", QStringLiteral("Invalid key"));

    if (request.method == QLatin1String("POST") || request.method == QLatin1String("PUT")) {
        if (!exists)
            return no_bucket();
        if (!own_path(path))
            return storage_error(403, "AccessDenied", "Unauthorized",
                                 QStringLiteral("new row violates row-level security policy"));
        QByteArray type = request.headers.value("content-type", "application/octet-stream");
        QByteArray bytes = request.raw;
        if (type.startsWith("multipart/form-data")) {
            const auto file = multipart_file(type, request.raw);
            if (!file)
                return storage_error(400, "InvalidRequest", "Bad Request", QStringLiteral("No file in the form"));
            // From here on the type and bytes are those of the file, so the checks below apply to
            // it and not to the surrounding form.
            std::tie(bytes, type) = *file;
        }
        // Parameters are cut off before the type is compared and stored:
        // "text/plain;charset=UTF-8" becomes "text/plain".
        type = type.split(';').first().trimmed();
        // An empty list of types accepts everything.
        if (!found->mime_types.isEmpty() && !found->mime_types.contains(QString::fromLatin1(type)))
            return storage_error(415, "InvalidMimeType", "invalid_mime_type",
                                 QStringLiteral("mime type %1 is not supported").arg(QString::fromLatin1(type)));
        // A negative limit means no limit, and a file of exactly the limit still passes.
        if (found->size_limit >= 0 && bytes.size() > found->size_limit)
            return storage_error(413, "EntityTooLarge", "Payload too large",
                                 QStringLiteral("The object exceeded the maximum allowed size"));
        // PUT replaces what is there, or creates the object if nothing is. POST does so only with
        // the upsert header; otherwise a taken path gives 409.
        const bool overwrite = request.method == QLatin1String("PUT") || request.headers.value("x-upsert") == "true";
        if (found->objects.contains(path) && !overwrite)
            return storage_error(409, "KeyAlreadyExists", "Duplicate", QStringLiteral("The resource already exists"));
        // The user can be read here because own_path() above fails without one.
        found->objects[path] = {bytes, type, *user};
        return json_answer(200, Json{{"Id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                     {"Key", (bucket_name + QLatin1Char('/') + path).toStdString()}});
    }
    if (request.method == QLatin1String("GET")) {
        // A private bucket is not found for a request without a user; a public one only by its own route.
        if (!exists || (!found->is_public && !user) || (public_route && !found->is_public))
            return no_bucket();
        if (!found->objects.contains(path))
            return storage_error(404, "NoSuchKey", "not_found", QStringLiteral("Object not found"));
        const StoredObject& object = found->objects[path];
        Answer a;
        a.body = object.bytes;
        a.content_type = object.content_type;
        a.headers.push_back({"Cache-Control", "max-age=3600"});
        a.headers.push_back({"Accept-Ranges", "bytes"});
        return a;
    }
    return storage_error(405, "InvalidRequest", "Method Not Allowed", QStringLiteral("Method not allowed"));
}
