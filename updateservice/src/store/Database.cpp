#include "store/Database.h"

#include "store/DatabaseBackend.h"

Database::Error::Error (const std::string& what, bool full)
    : std::runtime_error (what), noRoom (full)
{
}

//==============================================================================
Database::Kind Database::kindOf (std::string_view location) noexcept
{
    for (const std::string_view scheme : { "postgresql://", "postgres://" })
        if (location.substr (0, scheme.size()) == scheme)
            return Kind::postgresql;

    return Kind::sqlite;
}

std::string Database::withoutPassword (const std::string& location)
{
    if (kindOf (location) != Kind::postgresql)
        return location;

    // postgresql://user:password@host/... in the address part...
    auto shown = location;
    const auto start = shown.find ("://") + 3;
    const auto end = shown.find_first_of ("/?", start);
    const auto at = shown.rfind ('@', end == std::string::npos ? std::string::npos : end);

    if (at != std::string::npos && at >= start)
        if (const auto colon = shown.find (':', start); colon != std::string::npos && colon < at)
            shown.replace (colon + 1, at - colon - 1, "***");

    // ...and password=... among the parameters.
    for (auto pos = shown.find ("password="); pos != std::string::npos; pos = shown.find ("password=", pos + 1))
    {
        if (pos > 0 && shown[pos - 1] != '?' && shown[pos - 1] != '&')
            continue;

        const auto valueStart = pos + 9;
        const auto valueEnd = shown.find ('&', valueStart);
        shown.replace (valueStart, (valueEnd == std::string::npos ? shown.size() : valueEnd) - valueStart, "***");
    }

    return shown;
}

Database::Database (const std::string& location)
    : databaseKind (kindOf (location)),
      shownName (withoutPassword (location)),
      backend (databaseKind == Kind::postgresql ? openPostgres (location) : openSqlite (location))
{
}

Database::~Database() = default;

void Database::execute (const char* sql)
{
    backend->execute (sql);
}

int Database::changes() const
{
    return backend->changes();
}

void Database::lockAccount (std::int64_t accountId)
{
    backend->lockAccount (accountId);
}

bool Database::isUsable() const
{
    return backend->isUsable();
}

//==============================================================================
Database::Statement::Statement (Database& owner, std::string_view sql)
    : backend (owner.backend->prepare (sql))
{
}

Database::Statement::~Statement() = default;

Database::Statement& Database::Statement::bind (int index, std::string_view text)
{
    backend->bindText (index, text);
    return *this;
}

Database::Statement& Database::Statement::bind (int index, std::int64_t value)
{
    backend->bindInt (index, value);
    return *this;
}

Database::Statement& Database::Statement::bindBlob (int index, const void* data, std::size_t size)
{
    backend->bindBlob (index, data, size);
    return *this;
}

Database::Statement& Database::Statement::bindNull (int index)
{
    backend->bindNull (index);
    return *this;
}

bool Database::Statement::step()
{
    return backend->step();
}

void Database::Statement::run()
{
    while (step())
    {
    }
}

void Database::Statement::reset()
{
    backend->reset();
}

std::string Database::Statement::columnText (int column) const
{
    return backend->columnText (column);
}

std::int64_t Database::Statement::columnInt (int column) const
{
    return backend->columnInt (column);
}

bool Database::Statement::columnIsNull (int column) const
{
    return backend->columnIsNull (column);
}

std::string Database::Statement::columnBlob (int column) const
{
    return backend->columnBlob (column);
}

//==============================================================================
Database::Transaction::Transaction (Database& owner, std::optional<std::int64_t> account)
    : database (owner)
{
    database.backend->begin (account);
}

Database::Transaction::~Transaction()
{
    if (open)
        database.backend->rollback();
}

void Database::Transaction::commit()
{
    database.backend->commit();
    open = false;
}
