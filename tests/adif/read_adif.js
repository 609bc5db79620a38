// Reads an ADIF file with an independent parser and prints what it found as JSON
// (the header and each record's fields), for the logbook tests to compare.
const fs = require("fs");
const { AdifParser } = require("adif-parser-ts");
const parsed = AdifParser.parseAdi(fs.readFileSync(process.argv[2], "utf8"));
process.stdout.write(JSON.stringify(parsed));
