// Writes the package's machine-readable copyright file (Debian's copyright format 1.0) to
// standard output: packaging/copyright (norimo, the compiled-in and linked libraries), then a
// paragraph for the web UI's bundle naming every npm package whose code it can hold, then the
// text of every licence named.
//
//   node write_copyright.mjs <packaging/copyright> <frontend folder>
//
// The bundled packages are found from the UI's own sources and its lock file: every package
// that a source outside the tests imports, with the run-time dependencies of each (package-lock
// "dependencies"), so a package added to the UI is named here without anyone listing it. A
// licence this script has no text for stops it with status 1: the package must not ship a
// copyright file that names a licence without its text.
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';

const [templatePath, frontendDir] = process.argv.slice(2);
if (!templatePath || !frontendDir) {
  console.error('usage: node write_copyright.mjs <packaging/copyright> <frontend folder>');
  process.exit(2);
}

// npm's SPDX names and Debian's short names for the same licences.
const DEBIAN_NAME = { MIT: 'Expat', ISC: 'ISC', 'BSD-2-Clause': 'BSD-2-clause',
  'BSD-3-Clause': 'BSD-3-clause', 'Apache-2.0': 'Apache-2.0', 'MPL-2.0': 'MPL-2.0', '0BSD': '0BSD' };

const TEXTS = {
  'Apache-2.0': `Licensed under the Apache License, Version 2.0 (the "License"); you may not
use this file except in compliance with the License. You may obtain a copy of
the License at
.
    http://www.apache.org/licenses/LICENSE-2.0
.
Unless required by applicable law or agreed to in writing, software
distributed under the License is distributed on an "AS IS" BASIS, WITHOUT
WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the
License for the specific language governing permissions and limitations under
the License.
.
On Debian systems, the complete text of the Apache License, Version 2.0 can
be found in "/usr/share/common-licenses/Apache-2.0".`,
  'MPL-2.0': `This Source Code Form is subject to the terms of the Mozilla Public License,
v. 2.0. If a copy of the MPL was not distributed with this file, You can
obtain one at http://mozilla.org/MPL/2.0/.
.
On Debian systems, the complete text of the Mozilla Public License, version
2.0 can be found in "/usr/share/common-licenses/MPL-2.0".`,
  Expat: `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:
.
The above copyright notice and this permission notice shall be included in
all copies or substantial portions of the Software.
.
THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.`,
  ISC: `Permission to use, copy, modify, and/or distribute this software for any
purpose with or without fee is hereby granted, provided that the above
copyright notice and this permission notice appear in all copies.
.
THE SOFTWARE IS PROVIDED "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH
REGARD TO THIS SOFTWARE INCLUDING ALL IMPLIED WARRANTIES OF MERCHANTABILITY
AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY SPECIAL, DIRECT,
INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM
LOSS OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR
OTHER TORTIOUS ACTION, ARISING OUT OF OR IN CONNECTION WITH THE USE OR
PERFORMANCE OF THIS SOFTWARE.`,
  'BSD-3-clause': `Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the following conditions are met:
.
1. Redistributions of source code must retain the above copyright notice,
   this list of conditions and the following disclaimer.
2. Redistributions in binary form must reproduce the above copyright notice,
   this list of conditions and the following disclaimer in the documentation
   and/or other materials provided with the distribution.
3. Neither the name of the copyright holder nor the names of its contributors
   may be used to endorse or promote products derived from this software
   without specific prior written permission.
.
THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE
IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE
ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE
LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR
CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF
SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS
INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN
CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)
ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE
POSSIBILITY OF SUCH DAMAGE.`,
};

function sourceFiles(dir) {
  const files = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) files.push(...sourceFiles(path));
    else if (/\.(ts|tsx|js|jsx|mjs|css)$/.test(entry.name) && !/\.test\.|testFixtures/.test(entry.name)) {
      files.push(path);
    }
  }
  return files;
}

// "react-dom/client" -> "react-dom", "@scope/name/x" -> "@scope/name".
function packageOf(specifier) {
  const parts = specifier.split('/');
  return specifier.startsWith('@') ? parts.slice(0, 2).join('/') : parts[0];
}

const lock = JSON.parse(readFileSync(join(frontendDir, 'package-lock.json'), 'utf8'));
const imported = new Set();
for (const file of sourceFiles(join(frontendDir, 'src'))) {
  const text = readFileSync(file, 'utf8');
  for (const match of text.matchAll(/(?:\bfrom\s+|\bimport\s+|\bimport\(\s*)["'](@?[a-z0-9][^"'\s]*)["']/g)) {
    if (match[1].startsWith('node:')) continue;
    imported.add(packageOf(match[1]));
  }
}
const bundled = new Map();
const pending = [...imported];
while (pending.length > 0) {
  const name = pending.pop();
  if (bundled.has(name)) continue;
  const entry = lock.packages[`node_modules/${name}`];
  if (!entry) {
    console.error(`write_copyright: ${name} is imported by the UI but not in its lock file`);
    process.exit(1);
  }
  if (entry.dev) continue;  // a test tool (vitest and the like), not part of the bundle
  bundled.set(name, entry);
  pending.push(...Object.keys(entry.dependencies ?? {}));
}

function copyrightLines(name) {
  const dir = join(frontendDir, 'node_modules', name);
  const file = ['LICENSE', 'LICENSE.md', 'LICENSE.txt', 'license', 'LICENCE']
    .map((f) => join(dir, f)).find((f) => existsSync(f));
  const lines = file ? readFileSync(file, 'utf8').split('\n')
    .map((l) => l.trim()).filter((l) => /^copyright\b/i.test(l) && !/notice/i.test(l)) : [];
  return lines.length > 0 ? lines.map((l) => l.replace(/^copyright\s*(\(c\)|©)?\s*/i, ''))
    : [`the authors of ${name}`];
}

const names = [...bundled.keys()].sort();
const uiLicences = new Set(['Apache-2.0']);
const holders = ['2026 the norimo developers'];
const listing = [];
for (const name of names) {
  const entry = bundled.get(name);
  const licence = DEBIAN_NAME[entry.license];
  if (!licence || !TEXTS[licence]) {
    console.error(`write_copyright: no licence text for ${name} (${entry.license})`);
    process.exit(1);
  }
  uiLicences.add(licence);
  holders.push(...copyrightLines(name));
  listing.push(`${name} ${entry.version} (${licence})`);
}

let out = readFileSync(templatePath, 'utf8').trimEnd() + '\n';
out += '\nFiles: usr/share/norimo/*\n';
out += `Copyright: ${[...new Set(holders)].join('\n           ')}\n`;
out += `License: ${['Apache-2.0', ...[...uiLicences].filter((l) => l !== 'Apache-2.0').sort()].join(' and ')}\n`;
out += 'Comment: The web interface, bundled with these npm packages:\n';
out += listing.map((l) => ` ${l}`).join('\n') + '\n';
// Norimo's own licence and that of the code compiled into the programs, then the bundle's.
for (const licence of [...new Set(['Apache-2.0', 'Expat', ...uiLicences])].sort()) {
  out += `\nLicense: ${licence}\n`;
  out += TEXTS[licence].split('\n').map((l) => ` ${l}`).join('\n') + '\n';
}
process.stdout.write(out);
