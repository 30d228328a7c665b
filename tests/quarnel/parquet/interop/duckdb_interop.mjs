// Interoperability of our Parquet codec with DuckDB (@duckdb/node-api):
//  1. DuckDB reads every kind of file we write (codecs, nulls, timestamps,
//     SMALLINT, REAL, BOOLEAN, text, unsigned and binary columns, 200 000 rows)
//     and finds the values the writer was given.
//  2. Files DuckDB writes (every codec it offers, page v1 and v2, many types,
//     nulls, row groups) read with our reader to the values DuckDB reads.
// usage: node duckdb_interop.mjs PARQUET_TOOL WORKDIR
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const [tool, workArg] = process.argv.slice(2);
if (!tool || !workArg) {
  console.error('usage: node duckdb_interop.mjs PARQUET_TOOL WORKDIR');
  process.exit(2);
}
const WORK = path.resolve(workArg);
const NPM = path.join(WORK, 'npm');
fs.mkdirSync(NPM, { recursive: true });
if (!fs.existsSync(path.join(NPM, 'node_modules', '@duckdb', 'node-api'))) {
  execFileSync('npm', ['install', '--no-audit', '--no-fund', '--prefix', NPM, '@duckdb/node-api'], { stdio: 'inherit' });
}
const require = createRequire(path.join(NPM, 'index.js'));
const { DuckDBInstance } = require('@duckdb/node-api');

const OURS = path.join(WORK, 'ours');
const THEIRS = path.join(WORK, 'theirs');
fs.rmSync(OURS, { recursive: true, force: true });
fs.rmSync(THEIRS, { recursive: true, force: true });
fs.mkdirSync(OURS, { recursive: true });
fs.mkdirSync(THEIRS, { recursive: true });

let failures = 0, checks = 0;
function check(cond, what) {
  checks++;
  if (!cond) {
    failures++;
    console.error('FAIL: ' + what);
  }
}
const q = (p) => "'" + p.replace(/'/g, "''") + "'";
const plain = (v) => (typeof v === 'bigint' ? v.toString() : v);

const inst = await DuckDBInstance.create(':memory:');
const conn = await inst.connect();
async function rows(sql) {
  const r = await conn.runAndReadAll(sql);
  return r.getRows().map((row) => row.map(plain));
}

// ------------------------------------------------------------ 1. we write, DuckDB reads
execFileSync(tool, ['write-suite', OURS], { stdio: 'inherit' });

// The formulas of parquet_tool's basic table.
const basicRow = (i) => ({
  i16: (i % 65536) - 32768,
  i32: i * 3 - 1000,
  i64: (BigInt(i) * 10000000000n).toString(),
  f32: Math.fround(i * 0.25),
  f64: i / 8,
  flag: i % 3 === 0,
  label: 'row_' + (i % 1000),
  ts: (1704067200000000000n + BigInt(i) * 1500000000n).toString(),
});
const basicTypes = {
  i16: 'SMALLINT', i32: 'INTEGER', i64: 'BIGINT', f32: 'FLOAT', f64: 'DOUBLE',
  flag: 'BOOLEAN', label: 'VARCHAR', ts: 'TIMESTAMP_NS',
};
const basicSelect = `SELECT i16, i32, i64::VARCHAR, f32, f64, flag, label, epoch_ns(ts)::VARCHAR`;
const cols = ['i16', 'i32', 'i64', 'f32', 'f64', 'flag', 'label', 'ts'];

async function checkBasic(file, n, withNulls, codec) {
  const name = path.basename(file);
  const desc = await rows(`DESCRIBE SELECT * FROM read_parquet(${q(file)})`);
  for (const [col, type] of desc) check(basicTypes[col] === type, `${name}: ${col} is ${type}, expected ${basicTypes[col]}`);
  const all = await rows(`${basicSelect} FROM read_parquet(${q(file)})`);
  check(all.length === n, `${name}: ${all.length} rows, expected ${n}`);
  let bad = 0;
  all.forEach((row, i) => {
    const want = basicRow(i);
    const isNull = withNulls && i % 5 === 3;
    row.forEach((v, k) => {
      const w = isNull ? null : want[cols[k]];
      if (v !== w && !(typeof w === 'number' && typeof v === 'number' && Math.fround(v) === Math.fround(w))) {
        if (bad++ < 5) console.error(`  ${name} row ${i} ${cols[k]}: got ${v}, expected ${w}`);
      }
    });
  });
  check(bad === 0, `${name}: ${bad} values differ`);
  if (codec) {
    const meta = await rows(`SELECT DISTINCT compression FROM parquet_metadata(${q(file)})`);
    check(meta.length === 1 && meta[0][0] === codec, `${name}: compression ${JSON.stringify(meta)}, expected ${codec}`);
  }
}

const codecNames = { snappy: 'SNAPPY', gzip: 'GZIP', zstd: 'ZSTD', none: 'UNCOMPRESSED', lz4_raw: 'LZ4_RAW', brotli: 'BROTLI' };
for (const [codec, duck] of Object.entries(codecNames)) {
  await checkBasic(path.join(OURS, `ours_${codec}.parquet`), 1000, false, duck);
  await checkBasic(path.join(OURS, `ours_nulls_${codec}.parquet`), 1000, true, duck);
}
{
  const file = path.join(OURS, 'ours_200k.parquet');
  const [[count, groups]] = await rows(`SELECT count(*), (SELECT count(DISTINCT row_group_id) FROM parquet_metadata(${q(file)})) FROM read_parquet(${q(file)})`);
  check(Number(count) === 200000 && Number(groups) === 4, `200k: ${count} rows in ${groups} row groups`);
  await checkBasic(file, 200000, true, 'SNAPPY');
}
{
  const file = path.join(OURS, 'ours_other.parquet');
  const desc = Object.fromEntries(await rows(`DESCRIBE SELECT * FROM read_parquet(${q(file)})`));
  const want = { u8: 'UTINYINT', u16: 'USMALLINT', u32: 'UINTEGER', u64: 'UBIGINT', i8: 'TINYINT', bin: 'BLOB', special: 'DOUBLE' };
  for (const [c, t] of Object.entries(want)) check(desc[c] === t, `other: ${c} is ${desc[c]}, expected ${t}`);
  const got = await rows(`SELECT u8, u16, u32, u64::VARCHAR, i8, hex(bin), special::VARCHAR FROM read_parquet(${q(file)})`);
  const expect = [
    [0, 0, 0, '0', -128, '0001', 'nan'],
    [1, 1, 1, '1', 0, '', 'inf'],
    [255, 65535, 4294967295, '18446744073709551615', 127, 'FF', '-0.0'],
  ];
  check(JSON.stringify(got) === JSON.stringify(expect), `other: values ${JSON.stringify(got)}`);
  const kv = await rows(`SELECT decode(key), decode(value) FROM parquet_kv_metadata(${q(file)}) WHERE decode(key) <> 'quarnel.footer_crc32' ORDER BY 1`);
  check(JSON.stringify(kv) === JSON.stringify([['description', 'interop'], ['fs', '48000']]), `other: metadata ${JSON.stringify(kv)}`);
}
{
  const file = path.join(OURS, 'ours_all_null.parquet');
  const got = await rows(`SELECT count(*), count(s), count(t) FROM read_parquet(${q(file)})`);
  check(JSON.stringify(got) === JSON.stringify([['4', '0', '0']]), `all-null: ${JSON.stringify(got)}`);
}

// ------------------------------------------------------------ 2. DuckDB writes, we read
await conn.run(`CREATE TABLE t AS SELECT
    i AS id,
    CASE WHEN i % 11 = 5 THEN NULL ELSE (i % 200 - 100)::TINYINT END AS i8,
    CASE WHEN i % 13 = 5 THEN NULL ELSE (i * 7 % 60000 - 30000)::SMALLINT END AS i16,
    (i * 100003)::BIGINT * 1000 AS i64,
    (i % 250)::UTINYINT AS u8,
    (i % 60000)::USMALLINT AS u16,
    (i * 50000)::UINTEGER AS u32,
    (18446744073709551615::UBIGINT - i::UBIGINT) AS u64,
    CASE WHEN i % 17 = 3 THEN NULL ELSE (i * 0.125 - 7)::FLOAT END AS f32,
    CASE WHEN i % 19 = 3 THEN NULL WHEN i = 7 THEN 'nan'::DOUBLE ELSE sin(i) END AS f64,
    CASE WHEN i % 23 = 3 THEN NULL ELSE i % 2 = 0 END AS flag,
    CASE WHEN i % 29 = 3 THEN NULL ELSE ['sine', 'square', 'chirp ✓', ''][i % 4 + 1] || (i // 1000) END AS label,
    CASE WHEN i % 31 = 3 THEN NULL ELSE TIMESTAMP '2024-02-29 12:00:00' + i * INTERVAL 1234567 MICROSECOND END AS ts,
    TIMESTAMP_NS '1969-12-31 23:59:59.123456789' + i * INTERVAL 1 SECOND AS ts_ns,
    DATE '2000-01-01' + i::INTEGER AS d,
    ('\\x00\\x01'::BLOB || (i % 256)::VARCHAR::BLOB) AS bin
  FROM range(5000) r(i)`);
const duckCodecs = ['uncompressed', 'snappy', 'gzip', 'zstd', 'lz4_raw', 'brotli'];
const variants = [];
for (const c of duckCodecs) variants.push({ codec: c, extra: '' });
variants.push({ codec: 'snappy', extra: ", PARQUET_VERSION 'V2'" });
variants.push({ codec: 'zstd', extra: ", PARQUET_VERSION 'V2'" });
variants.push({ codec: 'uncompressed', extra: ", PARQUET_VERSION 'V2'" });

const canonical = `SELECT id, i8, i16, i64::VARCHAR, u8, u16, u32, u64::VARCHAR, f32, f64, flag, label,
    epoch_ns(ts)::VARCHAR, epoch_ns(ts_ns)::VARCHAR, epoch_ns(d::TIMESTAMP)::VARCHAR, lower(hex(bin))`;
const names = ['id', 'i8', 'i16', 'i64', 'u8', 'u16', 'u32', 'u64', 'f32', 'f64', 'flag', 'label', 'ts', 'ts_ns', 'd', 'bin'];
const expectedKinds = {
  id: 'int64', i8: 'int8', i16: 'int16', i64: 'int64', u8: 'uint8', u16: 'uint16', u32: 'uint32', u64: 'uint64',
  f32: 'float32', f64: 'float64', flag: 'bool', label: 'object', ts: 'datetime64[ns]', ts_ns: 'datetime64[ns]',
  d: 'datetime64[ns]', bin: 'object',
};

function ourValue(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'object' && 'hex' in v) return v.hex;
  if (v === 'NaN') return NaN;
  return v;
}
function same(a, b) {
  if (a === b) return true;
  if (typeof a === 'number' && typeof b === 'number') {
    if (Number.isNaN(a) && Number.isNaN(b)) return true;
    return Math.fround(a) === Math.fround(b) || Math.abs(a - b) <= 1e-15 * Math.abs(b);
  }
  return String(a) === String(b);
}

for (const { codec, extra } of variants) {
  const file = path.join(THEIRS, `duck_${codec}${extra ? '_v2' : ''}.parquet`);
  await conn.run(`COPY t TO ${q(file)} (FORMAT parquet, COMPRESSION ${codec}, ROW_GROUP_SIZE 1024${extra})`);
  const name = path.basename(file);
  let dumped;
  try {
    dumped = JSON.parse(execFileSync(tool, ['dump', file], { maxBuffer: 1 << 28 }).toString());
  } catch (e) {
    check(false, `${name}: our reader failed: ${e.stderr ? e.stderr.toString() : e}`);
    continue;
  }
  check(dumped.rows === 5000, `${name}: ${dumped.rows} rows`);
  const ours = Object.fromEntries(dumped.columns.map((c) => [c.name, c]));
  for (const n of names) check(ours[n] && ours[n].type === expectedKinds[n], `${name}: ${n} read as ${ours[n] && ours[n].type}`);
  const theirs = await rows(`${canonical} FROM read_parquet(${q(file)})`);
  let bad = 0;
  theirs.forEach((row, i) => {
    row.forEach((v, k) => {
      const col = ours[names[k]];
      if (!col) return;
      const mine = ourValue(col.values[i]);
      if (!same(mine, v)) {
        if (bad++ < 5) console.error(`  ${name} row ${i} ${names[k]}: ours ${mine}, DuckDB ${v}`);
      }
    });
  });
  check(bad === 0, `${name}: ${bad} values differ from DuckDB's reading`);
}

conn.closeSync?.();
inst.closeSync?.();
console.log(`${checks} checks, ${failures} failures`);
process.exit(failures ? 1 : 0);
