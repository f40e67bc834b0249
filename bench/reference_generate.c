/* The reference for generating a shop: plain SQLite inserting the same rows into new table files,
 * with the same schema, indexes, batches and durability as the program.
 *
 *   reference_generate SOURCE_DIR TARGET_DIR
 *
 * Reads every record of the large tables of a generated shop into memory (not timed), then times
 * creating each table file and inserting the records through one prepared statement, 50,000 to a
 * transaction, in rollback-journal mode with synchronous=EXTRA. Prints the seconds taken. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* One table to copy: its name, its number of columns (named f1 to fN in the copy) and the
   one-based numbers of the columns to index. */
struct Table {
    const char* name;
    int fields;
    const char* indexes; /* the indexed field numbers, separated by spaces */
};

/* Each entry names a file NAME.bbr in both folders; each index number must have one or two digits,
   as the parser in main reads no more. */
static const struct Table tables[] = {
    {"book", 11, "1 2 3"},
    {"people", 16, "2 4"},
    {"borrow", 15, "1 7 8 10 15"},
    {"kalirun", 6, "2 6"},
    {"sell", 9, "2 8 9"},
};

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* Exits with status 1 on any result code other than OK, DONE or ROW, so the same check can wrap
   preparing, executing and stepping. */
static void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        exit(1);
    }
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: reference_generate SOURCE_DIR TARGET_DIR\n");
        return 2;
    }
    double total = 0;
    long rows = 0;
    for (size_t t = 0; t < sizeof tables / sizeof tables[0]; ++t) {
        const struct Table* table = &tables[t];
        char path[4096], sql[4096];
        sqlite3* src;
        snprintf(path, sizeof path, "%s/%s.bbr", argv[1], table->name);
        check(sqlite3_open_v2(path, &src, SQLITE_OPEN_READONLY, NULL), src, path);

        /* read the records and the column types (not timed) */
        snprintf(sql, sizeof sql, "SELECT count(*) FROM %s", table->name);
        sqlite3_stmt* st;
        check(sqlite3_prepare_v2(src, sql, -1, &st, NULL), src, sql);
        sqlite3_step(st);
        /* The count sizes the value array, and the read loop below stops at it even if more rows
           come back. */
        const long n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        /* One slot per field per record, row after row: field f of record r sits at r * fields +
           f. A NULL column leaves its slot NULL. */
        char** values = calloc((size_t)n * (size_t)table->fields, sizeof(char*));
        int* isInt = calloc((size_t)table->fields, sizeof(int));
        snprintf(sql, sizeof sql, "SELECT * FROM %s ORDER BY rowid", table->name);
        check(sqlite3_prepare_v2(src, sql, -1, &st, NULL), src, sql);
        long r = 0;
        while (sqlite3_step(st) == SQLITE_ROW && r < n) {
            for (int f = 0; f < table->fields; ++f) {
                const unsigned char* text = sqlite3_column_text(st, f);
                /* A column counts as integer once any record holds an integer there, and then
                   every value of that column is bound as an integer on insert. */
                if (sqlite3_column_type(st, f) == SQLITE_INTEGER)
                    isInt[f] = 1;
                values[r * table->fields + f] = text ? strdup((const char*)text) : NULL;
            }
            ++r;
        }
        sqlite3_finalize(st);
        char schema[4096] = "";
        for (int f = 0; f < table->fields; ++f) {
            /* The declared type of each source column goes into the new schema, so the copy keeps
               the column types under the names f1 onward. */
            snprintf(sql, sizeof sql, "SELECT type FROM pragma_table_info('%s') WHERE cid=%d", table->name, f);
            check(sqlite3_prepare_v2(src, sql, -1, &st, NULL), src, sql);
            sqlite3_step(st);
            char col[64];
            snprintf(col, sizeof col, "%sf%d %s", f ? "," : "", f + 1, (const char*)sqlite3_column_text(st, 0));
            strcat(schema, col);
            sqlite3_finalize(st);
        }
        sqlite3_close(src);

        /* the timed part: a new file, its indexes, the inserts */
        const double start = now();
        sqlite3* db;
        snprintf(path, sizeof path, "%s/%s.bbr", argv[2], table->name);
        /* Any earlier copy is deleted first so that each run times a new file; a missing file is
           not treated as an error. */
        remove(path);
        check(sqlite3_open(path, &db), db, path);
        check(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA;", NULL, NULL, NULL), db, "pragma");
        snprintf(sql, sizeof sql, "CREATE TABLE %s(%s)", table->name, schema);
        check(sqlite3_exec(db, sql, NULL, NULL, NULL), db, sql);
        /* Reads the index list one number at a time: "1 7 8 10 15" gives f1, f7, f8, f10 and f15,
           and a second digit is consumed by stepping c once more. */
        for (const char* c = table->indexes; *c; ++c) {
            if (*c == ' ')
                continue;
            int field = *c - '0';
            if (c[1] >= '0' && c[1] <= '9') {
                field = field * 10 + (c[1] - '0');
                ++c;
            }
            snprintf(sql, sizeof sql, "CREATE INDEX %s_f%d ON %s(f%d)", table->name, field, table->name, field);
            check(sqlite3_exec(db, sql, NULL, NULL, NULL), db, sql);
        }
        char marks[512] = "";
        char cols[1024] = "";
        for (int f = 0; f < table->fields; ++f) {
            char col[16];
            strcat(marks, f ? ",?" : "?");
            snprintf(col, sizeof col, "%sf%d", f ? "," : "", f + 1);
            strcat(cols, col);
        }
        snprintf(sql, sizeof sql, "INSERT INTO %s(%s) VALUES(%s)", table->name, cols, marks);
        check(sqlite3_prepare_v2(db, sql, -1, &st, NULL), db, sql);
        /* Rows go in 50,000 to a transaction: with 120,000 rows, BEGIN runs before rows 0, 50,000
           and 100,000, and COMMIT after rows 49,999, 99,999 and 119,999. With no rows, no
           transaction is opened. */
        for (long i = 0; i < n; ++i) {
            if (i % 50000 == 0)
                check(sqlite3_exec(db, "BEGIN", NULL, NULL, NULL), db, "begin");
            for (int f = 0; f < table->fields; ++f) {
                const char* v = values[i * table->fields + f];
                /* A NULL becomes 0 in an integer column and an empty string in a text column.
                   SQLITE_STATIC lets SQLite use the strings without copying them, and they stay
                   allocated until after the statement is finalized. */
                if (isInt[f])
                    sqlite3_bind_int(st, f + 1, v ? atoi(v) : 0);
                else
                    sqlite3_bind_text(st, f + 1, v ? v : "", -1, SQLITE_STATIC);
            }
            check(sqlite3_step(st), db, "insert");
            sqlite3_reset(st);
            if (i % 50000 == 49999 || i == n - 1)
                check(sqlite3_exec(db, "COMMIT", NULL, NULL, NULL), db, "commit");
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        /* The per-table line goes to stderr, which leaves stdout to the single JSON figure printed
           at the end. */
        fprintf(stderr, "%s: %ld rows, %.2f s\n", table->name, n, now() - start);
        total += now() - start;
        rows += n;
        for (long i = 0; i < n * table->fields; ++i)
            free(values[i]);
        free(values);
        free(isInt);
    }
    printf("{\"figure\": \"generate_insert_s\", \"rows\": %ld, \"s\": %.2f}\n", rows, total);
    return 0;
}
