// Reads an RIS file with astrocite's RIS parser, as citation tools built on it import RIS,
// and prints the items it recovered as CSL JSON. A file the parser refuses ends it with status 1.
'use strict';
const { parse } = require('astrocite-ris');
const fs = require('fs');

const items = parse(fs.readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(items));
