// Sorts the lines of a file on their first KEY bytes with DuckDB's ORDER BY, as a user of that
// database would: each line is one text column, read and written without quoting.
// Usage: node duckdb_sort.js MODULE_DIR INPUT OUTPUT KEY
// MODULE_DIR is the folder where npm installed @duckdb/node-api.
'use strict';
const path = require('path');

const [moduleDir, input, output, key] = process.argv.slice(2);
const { DuckDBInstance } = require(path.join(moduleDir, 'node_modules', '@duckdb', 'node-api'));

// A text literal of SQL.
const literal = (text) => `'${text.replace(/'/g, "''")}'`;

(async () => {
    const db = await DuckDBInstance.create(':memory:');
    const connection = await db.connect();
    const separator = literal('\x01');  // never in the data: one column a line
    await connection.run(
        `COPY (SELECT line FROM read_csv(${literal(input)}, columns = {'line': 'VARCHAR'}, ` +
        `header = false, delim = ${separator}, quote = '', escape = '', auto_detect = false) ` +
        `ORDER BY substr(line, 1, ${Number(key)})) ` +
        `TO ${literal(output)} (FORMAT csv, HEADER false, DELIMITER ${separator}, QUOTE '')`);
})().catch((error) => {
    console.error(error.message);
    process.exit(1);
});
