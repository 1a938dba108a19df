// Reads a BibTeX (biblatex) or CSL-JSON file as Citation.js reads them, and prints the items it
// recovered as CSL JSON: {"items": [...], "bibliography": "..."} (APA, plain text). A file the
// reader refuses ends it with status 1.
'use strict';
const { Cite } = require('@citation-js/core');
require('@citation-js/plugin-bibtex');
require('@citation-js/plugin-csl');
const fs = require('fs');

const [format, file] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');
const cite = format === 'bibtex' ? new Cite(text, { forceType: '@biblatex/text' })
                                 : new Cite(JSON.parse(text), { forceType: '@csl/list+object' });
const items = cite.data.map(({ _graph, ...item }) => item);
const bibliography = cite.format('bibliography', { format: 'text', template: 'apa' });
process.stdout.write(JSON.stringify({ items, bibliography }));
