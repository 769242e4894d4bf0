// The one interface both kinds of database stand behind: what the stores
// rely on holds for each.

#include "store/Database.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace
{
    class DatabaseTest : public ::testing::TestWithParam<Database::Kind>
    {
    protected:
        DatabaseTest()
        {
            db.execute (GetParam() == Database::Kind::sqlite ? "CREATE TABLE item (n INTEGER, label TEXT, data BLOB)"
                                                             : "CREATE TABLE item (n BIGINT, label TEXT, data BYTEA)");
        }

        std::int64_t count()
        {
            Database::Statement query (db, "SELECT COUNT(*) FROM item");
            return query.step() ? query.columnInt (0) : -1;
        }

        TestStore store { GetParam() };
        Database db { store.location() };
    };

    TEST_P (DatabaseTest, ValuesComeBackAsTheyWentIn)
    {
        const std::string text = "it's \"quoted\", ?1 and ?2, caf\xC3\xA9, \x01\x1F and \xF0\x9F\x8E\xB9";
        const std::string bytes ("\x00\xFF\x01\x80\\x'", 7);

        Database::Statement insert (db, "INSERT INTO item (n, label, data) VALUES (?1, ?2, ?3)");

        for (const auto n : { std::numeric_limits<std::int64_t>::min(), std::int64_t { -1 }, std::int64_t { 0 },
                              std::numeric_limits<std::int64_t>::max() })
        {
            insert.bind (1, n).bind (2, text).bindBlob (3, bytes.data(), bytes.size()).run();
            insert.reset();
        }

        insert.bindNull (1).bind (2, std::string_view()).bindNull (3).run();

        Database::Statement query (db, "SELECT n, label, data, n IS NULL, '?1 is no parameter' FROM item "
                                       "WHERE ?1 = ?1 ORDER BY n");
        query.bind (1, std::string_view ("any"));
        std::vector<std::int64_t> numbers;

        while (query.step())
        {
            if (query.columnIsNull (0))
            {
                EXPECT_EQ (query.columnInt (3), 1);
                EXPECT_EQ (query.columnText (1), "");
                EXPECT_FALSE (query.columnIsNull (1));
                EXPECT_TRUE (query.columnIsNull (2));
                continue;
            }

            numbers.push_back (query.columnInt (0));
            EXPECT_EQ (query.columnInt (3), 0);
            EXPECT_EQ (query.columnText (1), text);
            EXPECT_EQ (query.columnBlob (2), bytes);
            EXPECT_EQ (query.columnText (4), "?1 is no parameter");
        }

        EXPECT_EQ (numbers, (std::vector<std::int64_t> { std::numeric_limits<std::int64_t>::min(), -1, 0,
                                                         std::numeric_limits<std::int64_t>::max() }));
        EXPECT_EQ (count(), 5);
    }

    TEST_P (DatabaseTest, ATransactionKeepsAllOrNothingAndSaysWhichTruly)
    {
        {
            Database::Transaction dropped (db);
            Database::Statement (db, "INSERT INTO item (n) VALUES (1)").run();
        }

        EXPECT_EQ (count(), 0);

        // A statement fails within the transaction: its commit either keeps
        // the rows before it and says so, or keeps nothing and throws.
        bool committed = false;

        try
        {
            Database::Transaction transaction (db);
            Database::Statement (db, "INSERT INTO item (n) VALUES (2)").run();
            EXPECT_THROW (Database::Statement (db, "INSERT INTO no_such_table VALUES (1)").run(), Database::Error);
            transaction.commit();
            committed = true;
        }
        catch (const Database::Error&)
        {
        }

        EXPECT_EQ (count(), committed ? 1 : 0);

        // The connection goes on working either way.
        {
            Database::Transaction transaction (db);
            Database::Statement (db, "INSERT INTO item (n) VALUES (3)").run();
            transaction.commit();
        }

        EXPECT_EQ (count(), committed ? 2 : 1);
    }

    COBALTLINE_ON_BOTH_STORES (DatabaseTest);

    TEST (DatabaseNames, ShowNoPasswordOfAConnectionString)
    {
        EXPECT_EQ (Database::withoutPassword ("postgresql://svc:s3cret@db.example:5432/store?sslmode=require"),
                   "postgresql://svc:***@db.example:5432/store?sslmode=require");
        EXPECT_EQ (Database::withoutPassword ("postgres://svc@db/store?password=s3cret&sslmode=require"),
                   "postgres://svc@db/store?password=***&sslmode=require");
        EXPECT_EQ (Database::withoutPassword ("postgresql://svc@/store?host=/run/pg"), "postgresql://svc@/store?host=/run/pg");
        EXPECT_EQ (Database::withoutPassword ("/var/lib/svc:pass@x/service.db"), "/var/lib/svc:pass@x/service.db");
    }
}
