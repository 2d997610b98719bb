// Measures the reference service from a second process: sequential requests over one keep-alive connection,
// after a short warm-up. Prints median, 95th percentile and worst time per request.
import http from 'node:http';
import { performance } from 'node:perf_hooks';

const [base, email, password, countText] = process.argv.slice(2);
const COUNT = Number(countText ?? 200);
const WARMUP = 20;
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function request(method, path, token, body) {
  return new Promise((resolve, reject) => {
    const url = new URL(path, base);
    const data = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
    const req = http.request(
      url,
      {
        method,
        agent,
        timeout: 30_000,
        headers: {
          Accept: 'application/json',
          ...(token ? { Authorization: `Bearer ${token}` } : {}),
          ...(data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {}),
        },
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          if (res.statusCode !== 200) reject(new Error(`${method} ${path}: ${res.statusCode} ${text.slice(0, 200)}`));
          else resolve({ bytes: Buffer.byteLength(text), json: JSON.parse(text) });
        });
      },
    );
    req.on('timeout', () => req.destroy(new Error(`${method} ${path}: timed out`)));
    req.on('error', reject);
    if (data) req.write(data);
    req.end();
  });
}

const login = await request('POST', '/api/mobile/auth/login', null, {
  email,
  password,
  deviceId: 'bench',
  platform: 'bench',
  locale: 'en',
});
const token = login.json.token;
const first = await request('GET', '/api/dedi/messages?folder=INBOX&page=1', token);
const laterPage = Math.max(1, Math.floor(first.json.totalPages / 2));

const scenarios = [
  ['first list page', `/api/dedi/messages?folder=INBOX&page=1`],
  [`later list page (${laterPage} of ${first.json.totalPages})`, `/api/dedi/messages?folder=INBOX&page=${laterPage}`],
  ['search (subject, people, text)', `/api/dedi/search?folder=INBOX&q=${encodeURIComponent('roadmap')}`],
  ['folder tree', '/api/dedi/folders'],
];

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
console.log(
  `mailbox: ${first.json.total} messages in INBOX, ${first.json.pageSize} per page; ${COUNT} requests per scenario after ${WARMUP} warm-up`,
);
console.log(
  `${'scenario'.padEnd(40)} ${'median ms'.padStart(10)} ${'p95 ms'.padStart(8)} ${'worst ms'.padStart(9)} ${'bytes'.padStart(8)}`,
);
for (const [name, path] of scenarios) {
  for (let i = 0; i < WARMUP; i++) await request('GET', path, token);
  const times = [];
  let bytes = 0;
  for (let i = 0; i < COUNT; i++) {
    const t0 = performance.now();
    const answer = await request('GET', path, token);
    times.push(performance.now() - t0);
    bytes = answer.bytes;
  }
  times.sort((a, b) => a - b);
  const f = (n) => n.toFixed(2);
  console.log(
    `${name.padEnd(40)} ${f(pct(times, 50)).padStart(10)} ${f(pct(times, 95)).padStart(8)} ${f(times[times.length - 1]).padStart(9)} ${String(bytes).padStart(8)}`,
  );
}
agent.destroy();
