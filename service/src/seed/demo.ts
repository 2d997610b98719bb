import type { SeedAttachment, SeedMailbox, SeedMessage, SeedFile } from './apply.js';
import { demoPng } from './png.js';

/**
 * The demo mailboxes. Fixed fixtures so that scripts and people can sign in; they exist only in this loopback
 * service and are never defaults of the program.
 */
export const DEMO_REGION = 'main';
export const OTHER_REGION = 'north';

const ADA = 'Ada Lovelace <ada@corvane.test>';
const GRACE = 'Grace Hopper <grace@corvane.test>';
const LINUS = 'Linus Torvalds <linus@corvane.test>';
const MARGARET = 'Margaret Hamilton <margaret@fernhill.test>';

const HOUR = 60;
const DAY = 24 * HOUR;

const png = (seed: number) =>
  demoPng(
    96,
    64,
    [40 + ((seed * 53) % 180), 90 + ((seed * 31) % 120), 160 + ((seed * 17) % 90)],
    [240 - ((seed * 29) % 100), 200 - ((seed * 13) % 80), 120 + ((seed * 7) % 100)],
    [250, 250, 245],
  ).toString('base64');

const dataImg = (seed: number, alt: string, width = 560) =>
  `<img src="data:image/png;base64,${png(seed)}" alt="${alt}" width="${width}" style="display:block;width:100%;max-width:${width}px;height:auto;border:0">`;

function newsletter(opts: {
  brand: string;
  bg: string;
  card: string;
  accent: string;
  text: string;
  headline: string;
  items: string[];
  seed: number;
}): string {
  const rows = opts.items
    .map(
      (item, i) => `
        <tr>
          <td style="padding:16px 24px;border-top:1px solid ${opts.bg}">
            <table role="presentation" width="100%" cellpadding="0" cellspacing="0"><tr>
              <td width="72" valign="top">${dataImg(opts.seed + i + 1, 'thumbnail', 64)}</td>
              <td valign="top" style="padding-left:12px;font:15px/1.5 Georgia,serif;color:${opts.text}">${item}</td>
            </tr></table>
          </td>
        </tr>`,
    )
    .join('');
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>${opts.brand}</title>
<style>body{margin:0;background:${opts.bg}} a{color:${opts.accent}}</style></head>
<body style="margin:0;padding:0;background:${opts.bg}">
<table role="presentation" width="100%" cellpadding="0" cellspacing="0" bgcolor="${opts.bg}" style="background:${opts.bg}">
  <tr><td align="center" style="padding:32px 12px">
    <table role="presentation" width="600" cellpadding="0" cellspacing="0" style="background:${opts.card};border-radius:10px;overflow:hidden">
      <tr><td style="padding:20px 24px;background:${opts.accent};color:#ffffff;font:700 22px Helvetica,Arial,sans-serif">${opts.brand}</td></tr>
      <tr><td>${dataImg(opts.seed, 'hero image', 600)}</td></tr>
      <tr><td style="padding:24px;font:700 24px Helvetica,Arial,sans-serif;color:${opts.text}">${opts.headline}</td></tr>
      ${rows}
      <tr><td style="padding:20px 24px;font:12px Helvetica,Arial,sans-serif;color:#888888;text-align:center">
        You receive this because you subscribed. <a href="https://newsletter.invalid/unsubscribe">Unsubscribe</a>
      </td></tr>
    </table>
  </td></tr>
</table>
</body></html>`;
}

// Ada's big files: read, unstarred and never the newest of their folder, so that unread counts,
// favourites and the top of every list stay as they were; each one is above the service's
// large-message floor.
function largeMail(): SeedMessage[] {
  const file = (filename: string, contentType: string, size: number): SeedAttachment => ({
    filename,
    contentType,
    size,
  });
  const mail = (
    key: string,
    folder: string,
    from: string,
    subject: string,
    text: string,
    days: number,
    attachments: SeedAttachment[],
    extra: Partial<SeedMessage> = {},
  ): SeedMessage => ({ key, folder, from, subject, text, minutesAgo: days * DAY, read: true, attachments, ...extra });
  return [
    mail(
      'large-launch-video',
      'Projects/Launch',
      'Mei Chen <mei@labs.test>',
      'Launch video (rough cut)',
      'Here is the rough cut of the launch video. Notes welcome before Friday.\n\nMei',
      30,
      [file('launch-rough-cut.mp4', 'video/mp4', 3_000_000)],
    ),
    mail(
      'large-design-assets',
      'Projects',
      'Studio Lumen <share@lumen.test>',
      'Design assets v3',
      'All icons, fonts and the colour sheet for the new site, in one archive.',
      28,
      [file('design-assets-v3.zip', 'application/zip', 1_800_000)],
    ),
    mail(
      'large-board-deck',
      'INBOX',
      'Iris Vance <iris@corvane.test>',
      'Quarterly board deck',
      'Ada, the deck for Thursday. Slides 12 to 18 are yours.\n\nIris',
      9,
      [
        file(
          'board-deck-q3.pptx',
          'application/vnd.openxmlformats-officedocument.presentationml.presentation',
          900_000,
        ),
      ],
    ),
    mail(
      'large-site-photos',
      'Sent',
      ADA,
      'Site survey photos',
      'Tomas, the photos from the survey, as promised.\n\nAda',
      35,
      [
        file('survey-1.jpg', 'image/jpeg', 260_000),
        file('survey-2.jpg', 'image/jpeg', 260_000),
        file('survey-3.jpg', 'image/jpeg', 260_000),
      ],
      { to: 'Tomas Reyes <tomas@partners.test>' },
    ),
    mail(
      'large-old-backup',
      'Trash',
      'Backup Robot <backup@cloudhost.test>',
      'Your laptop backup is ready',
      'The backup you asked for is attached. It will not be kept on our side.',
      33,
      [file('laptop-backup.zip', 'application/zip', 1_200_000)],
    ),
    mail(
      'large-recordings',
      'Archive',
      'Conference Desk <noreply@confdesk.test>',
      'Conference recordings (audio)',
      'The audio of your session, for your records.',
      60,
      [file('session-recording.m4a', 'audio/mp4', 700_000)],
    ),
    mail(
      'large-statement',
      'Receipts',
      'Billing <billing@cloudhost.test>',
      'Annual statement 2025',
      'Hello Ada,\n\nYour annual statement is attached.\n\nCloudhost Billing',
      50,
      [file('statement-2025.pdf', 'application/pdf', 420_000)],
      { labels: ['Receipts'] },
    ),
    mail(
      'large-contract',
      'INBOX',
      'Priya Natarajan <priya@partners.test>',
      'Signed contract (scan)',
      'The signed contract, scanned. The original is in the post.\n\nPriya',
      21,
      [file('contract-signed.pdf', 'application/pdf', 300_000)],
    ),
    mail(
      'large-prize',
      'Junk',
      'Prize Desk <prizes@lucky-draw.test>',
      'Claim your prize today',
      'Open the attached form to claim your prize.',
      40,
      [file('claim-form.zip', 'application/zip', 230_000)],
    ),
    mail(
      'large-diagrams',
      'Sent',
      ADA,
      'Engine diagrams for the paper',
      'Grace, the diagrams for the paper. The PDF has all of them at print size.\n\nAda',
      30,
      [
        { filename: 'engine.png', contentType: 'image/png', base64: png(88) },
        file('engine-diagrams.pdf', 'application/pdf', 500_000),
      ],
      { to: GRACE },
    ),
  ];
}

// ---------------------------------------------------------------------------------------------------------------
// Ada: the richest mailbox (all folders, labels, rules, large mail, a conversation with Grace).

function adaMessages(): SeedMessage[] {
  const m: SeedMessage[] = [
    // A conversation across Inbox and Sent.
    {
      key: 'engine-1',
      from: GRACE,
      to: ADA,
      subject: 'Analytical engine: loop notation',
      text: 'Ada,\n\nI read your notes on the engine. Could the loop be written so that the card count stays < 40?\n\nGrace',
      minutesAgo: 3 * DAY,
      read: true,
      labels: ['Work'],
    },
    {
      key: 'engine-2',
      folder: 'Sent',
      from: ADA,
      to: GRACE,
      subject: 'Re: Analytical engine: loop notation',
      text: 'Grace,\n\nYes: if n < 40 and each pass reuses the variable cards, we need 25 cards in all.\n\n> Could the loop be written so that the card count stays < 40?\n\nAda',
      minutesAgo: 3 * DAY - 5 * HOUR,
      read: true,
      inReplyTo: 'engine-1',
    },
    {
      key: 'engine-3',
      from: GRACE,
      to: ADA,
      cc: LINUS,
      subject: 'Re: Analytical engine: loop notation',
      text: 'Lovely. Linus asked whether the same trick works for the Bernoulli table; copying him in.\n\nGrace',
      minutesAgo: 2 * DAY,
      read: true,
      inReplyTo: 'engine-2',
      labels: ['Work'],
    },
    {
      key: 'engine-4',
      folder: 'Sent',
      from: ADA,
      to: [GRACE, LINUS],
      subject: 'Re: Analytical engine: loop notation',
      html: '<p>It does. The table is attached in <b>note G</b>; the inner loop runs <code>for i &lt; n</code>.</p><p>Ada</p>',
      minutesAgo: 2 * DAY - 3 * HOUR,
      read: true,
      inReplyTo: 'engine-3',
    },
    {
      key: 'engine-5',
      from: LINUS,
      to: [ADA, GRACE],
      subject: 'Re: Analytical engine: loop notation',
      text: 'Checked it against my own table: matches for n <= 12. Nice work.\n\nLinus',
      minutesAgo: 50,
      read: false,
      inReplyTo: 'engine-4',
      labels: ['Work'],
    },
    // Plain text with angle brackets and code.
    {
      key: 'angle-brackets',
      from: 'Build Robot <ci@buildfarm.test>',
      subject: 'Build #4821 failed: <stdin>:12: error',
      text: 'Build #4821 failed on branch <main>.\n\n<stdin>:12: error: expected expression before \'<\' token\n   if (a <b && c> d) { ... }\n\n<script>alert("this is text, not markup")</script>\n\nLog: https://buildfarm.test/logs/4821',
      minutesAgo: 20,
      read: false,
    },
    // Newsletters that paint their own background.
    {
      key: 'news-1',
      from: 'The Orbit Weekly <digest@orbit-weekly.test>',
      subject: 'This week: launch windows, tiny satellites and a comet',
      html: newsletter({
        brand: 'The Orbit Weekly',
        bg: '#0b1d3a',
        card: '#12294f',
        accent: '#f2a541',
        text: '#e8eef8',
        headline: 'Three launch windows open this month',
        items: [
          'Why cubesats ride along with larger payloads.',
          'A comet visible to the naked eye — where to look.',
          'Reader question: how do orbits decay?',
        ],
        seed: 3,
      }),
      minutesAgo: 5 * HOUR,
      read: false,
      labels: ['Newsletters'],
    },
    {
      key: 'news-2',
      from: 'Fernhill Market <hello@fernhill-market.test>',
      subject: 'Autumn harvest box is back 🍎',
      html: newsletter({
        brand: 'Fernhill Market',
        bg: '#f4ecd8',
        card: '#fffaf0',
        accent: '#6b8e23',
        text: '#3b2f1e',
        headline: 'The autumn harvest box is back',
        items: [
          'Apples, pears and quince from the valley.',
          'New: a bread subscription every Friday.',
          'Recipe: roasted squash with sage.',
        ],
        seed: 11,
      }),
      minutesAgo: 2 * DAY + 4 * HOUR,
      read: true,
      labels: ['Newsletters'],
    },
    {
      key: 'news-3',
      from: 'Velo Club <news@veloclub.test>',
      subject: 'Saturday ride: 80 km through the hills',
      html: newsletter({
        brand: 'Velo Club',
        bg: '#1f1f1f',
        card: '#2b2b2b',
        accent: '#e4572e',
        text: '#f0f0f0',
        headline: 'Saturday ride: 80 km through the hills',
        items: [
          'Meet at 8:00 by the old station.',
          'Route profile and the café stop.',
          'Bring two bottles — it will be warm.',
        ],
        seed: 21,
      }),
      minutesAgo: 6 * DAY,
      read: true,
      labels: ['Newsletters'],
    },
    // Attachments, images among them.
    {
      key: 'photos',
      from: GRACE,
      subject: 'Photos from the workshop',
      html: '<p>Here are the photos from Thursday. The second one is my favourite.</p><p>Grace</p>',
      minutesAgo: 26 * HOUR,
      read: false,
      flagged: true,
      attachments: [
        { filename: 'workshop-1.png', contentType: 'image/png', base64: png(31) },
        { filename: 'workshop-2.png', contentType: 'image/png', base64: png(47) },
        {
          filename: 'agenda.txt',
          contentType: 'text/plain',
          text: 'Workshop agenda\n09:00 Welcome\n09:30 Engines\n12:00 Lunch\n',
        },
      ],
    },
    {
      key: 'invoice',
      from: 'Billing <billing@cloudhost.test>',
      subject: 'Your invoice for October',
      text: 'Hello Ada,\n\nYour invoice INV-2026-1042 for 42.00 EUR is attached.\n\nCloudhost Billing',
      minutesAgo: 4 * DAY,
      read: true,
      labels: ['Receipts'],
      attachments: [{ filename: 'INV-2026-1042.pdf', contentType: 'application/pdf', size: 48_000 }],
    },
    // Large messages for the free-up-space dialog.
    {
      key: 'large-1',
      folder: 'Archive',
      from: MARGARET,
      subject: 'Apollo guidance listings (scans)',
      text: 'The scanned listings you asked for. They are big — keep them somewhere safe.\n\nMargaret',
      minutesAgo: 40 * DAY,
      read: true,
      attachments: [{ filename: 'listings-scan.zip', contentType: 'application/zip', size: 2_400_000 }],
    },
    {
      key: 'large-2',
      from: 'Studio Lumen <share@lumen.test>',
      subject: 'Final renders (high resolution)',
      text: 'Attached are the final renders at full resolution.',
      minutesAgo: 12 * DAY,
      read: true,
      flagged: true,
      attachments: [
        { filename: 'render-final.png', contentType: 'image/png', base64: png(77) },
        { filename: 'render-final-print.tiff', contentType: 'image/tiff', size: 1_600_000 },
      ],
    },
    // More of the mail that fills a mailbox: big files spread over the folders, so that the
    // free-up-space list has a page of choices, from a few megabytes down to just above its floor.
    ...largeMail(),
    // Internal and external mail, starred mail.
    {
      key: 'external',
      from: MARGARET,
      subject: 'Lunch next week?',
      text: 'Hi Ada, are you free for lunch on Tuesday or Wednesday?\n\nMargaret',
      minutesAgo: 7 * HOUR,
      read: false,
      flagged: true,
      labels: ['Personal'],
    },
    {
      key: 'reply-to',
      from: 'Conference Desk <noreply@confdesk.test>',
      replyTo: 'Programme Committee <pc@confdesk.test>',
      subject: 'Your talk was accepted',
      html: '<h2>Congratulations!</h2><p>Your talk <i>Notes on the Engine</i> was accepted. Reply to this message to reach the programme committee.</p>',
      minutesAgo: 9 * DAY,
      read: true,
      flagged: true,
      labels: ['Work'],
    },
    // Junk and Trash.
    {
      key: 'junk-1',
      folder: 'Junk',
      from: 'Prize Dept <winner@lucky-prize.test>',
      subject: 'You have WON a cruise!!!',
      html: '<div style="background:#ff0;padding:20px;font-size:28px">CLICK <a href="https://lucky-prize.test/claim">HERE</a> TO CLAIM</div>',
      minutesAgo: 30 * HOUR,
      read: false,
    },
    {
      key: 'trash-1',
      folder: 'Trash',
      from: 'Old Service <news@oldservice.test>',
      subject: 'We are shutting down',
      text: 'Thanks for being with us.',
      minutesAgo: 20 * DAY,
      read: true,
    },
    // Nested user folder.
    {
      key: 'launch-1',
      folder: 'Projects/Launch',
      from: GRACE,
      subject: 'Launch checklist v3',
      text: '1. Freeze the build\n2. Dry run < 2 h\n3. Go/no-go at 14:00',
      minutesAgo: 5 * DAY,
      read: false,
      labels: ['Work'],
    },
    // Drafts.
    {
      key: 'draft-1',
      folder: 'Drafts',
      draft: true,
      from: ADA,
      to: GRACE,
      subject: 'Notes for Thursday',
      html: '<p>Grace, for Thursday I would like to go through</p><ul><li>the loop notation</li><li>the card budget</li></ul>',
      text: 'Grace, for Thursday I would like to go through\n- the loop notation\n- the card budget',
      minutesAgo: 90,
      read: true,
    },
    {
      key: 'draft-2',
      folder: 'Drafts',
      draft: true,
      from: ADA,
      to: '',
      subject: 'Ideas (unsent)',
      text: 'Music composed by the engine?',
      minutesAgo: 6 * DAY,
      read: true,
    },
  ];

  // Ordinary traffic to reach a few hundred messages across the folders.
  const senders = [
    'Iris Vance <iris@corvane.test>',
    'Tomas Reyes <tomas@partners.test>',
    'Priya Natarajan <priya@partners.test>',
    'Calendar <calendar@corvane.test>',
    'Mei Chen <mei@labs.test>',
    'Oskar Lind <oskar@corvane.test>',
  ];
  const topics = [
    'Quarterly report',
    'Design review',
    'Travel plans',
    'Budget question',
    'Meeting notes',
    'Reading list',
    'Team offsite',
    'Interview loop',
  ];
  const spread: [string, number][] = [
    ['INBOX', 130],
    ['Archive', 45],
    ['Sent', 25],
    ['Trash', 8],
    ['Junk', 5],
    ['Projects', 6],
    ['Projects/Launch', 8],
    ['Receipts', 8],
  ];
  let n = 0;
  for (const [folder, count] of spread) {
    for (let i = 0; i < count; i++, n++) {
      const sender = senders[n % senders.length]!;
      const topic = topics[n % topics.length]!;
      const sent = folder === 'Sent';
      m.push({
        key: `bulk-${n}`,
        folder,
        from: sent ? ADA : sender,
        to: sent ? sender : ADA,
        subject: `${topic} (${n + 1})`,
        text: `Hi,\n\nA short note about ${topic.toLowerCase()}, item ${n + 1}.\nNumbers: ${n} < ${n + 1} and ${n + 2} > ${n + 1}.\n\nThanks`,
        minutesAgo: 8 * HOUR + n * 173,
        read: sent || folder !== 'INBOX' || n % 5 !== 0,
        flagged: n % 23 === 0,
        labels: folder === 'Receipts' ? ['Receipts'] : n % 11 === 0 ? ['Work'] : [],
      });
    }
  }
  return m;
}

function ada(): SeedMailbox {
  return {
    email: 'ada@corvane.test',
    password: 'demo-ada-2026',
    name: 'Ada Lovelace',
    region: DEMO_REGION,
    quotaTargetPercent: 78,
    roles: ['admin'],
    signature: 'Ada Lovelace\nCorvane — Engines team',
    recoveryEmail: 'ada.backup@fernhill.test',
    preferences: { warnExternalEmail: true },
    folders: ['Projects', 'Projects/Launch', 'Receipts'],
    labels: [
      { name: 'Work', color: '#3B82F6' },
      { name: 'Personal', color: '#22C55E' },
      { name: 'Newsletters', color: '#F59E0B' },
      { name: 'Receipts', color: '#8B5CF6' },
    ],
    contacts: [
      { email: 'grace@corvane.test', name: 'Grace Hopper' },
      { email: 'linus@corvane.test', name: 'Linus Torvalds' },
      { email: 'margaret@fernhill.test', name: 'Margaret Hamilton' },
    ],
    signatures: [
      { name: 'Internal', body: 'Ada\nEngines team', isDefault: true },
      { name: 'Client-facing', body: 'Best regards,\nAda Lovelace\nCorvane — Engines team\n+44 20 0000 0000' },
    ],
    templates: [
      {
        name: 'Meeting follow-up',
        subject: 'Follow-up: our meeting',
        body: 'Thanks for your time today. As agreed:\n- \n- \n\nBest,\nAda',
        category: 'follow-up',
        usageCount: 4,
      },
      {
        name: 'Product introduction',
        subject: 'Introducing the Engine',
        body: 'Hello,\n\nI would like to introduce the Analytical Engine…',
        category: 'sales',
        usageCount: 1,
      },
      {
        name: 'Support reply',
        subject: '',
        body: 'Thanks for reaching out. We are looking into it and will reply within one working day.',
        category: 'support',
        usageCount: 0,
      },
    ],
    rules: [
      {
        name: 'Receipts to folder',
        matchField: 'from',
        matchType: 'contains',
        matchValue: 'billing@',
        action: 'move',
        actionValue: 'Receipts',
        enabled: true,
      },
      {
        name: 'Newsletters label',
        matchField: 'subject',
        matchType: 'contains',
        matchValue: 'newsletter',
        action: 'label',
        actionValue: 'label:Newsletters',
        enabled: true,
      },
    ],
    blocked: ['winner@lucky-prize.test'],
    messages: adaMessages(),
  };
}

function grace(): SeedMailbox {
  const messages: SeedMessage[] = [
    {
      key: 'g-engine-1',
      folder: 'Sent',
      from: GRACE,
      to: ADA,
      subject: 'Analytical engine: loop notation',
      text: 'Ada,\n\nI read your notes on the engine. Could the loop be written so that the card count stays < 40?\n\nGrace',
      minutesAgo: 3 * DAY,
      read: true,
    },
    {
      key: 'g-engine-2',
      from: ADA,
      to: GRACE,
      subject: 'Re: Analytical engine: loop notation',
      text: 'Grace,\n\nYes: if n < 40 and each pass reuses the variable cards, we need 25 cards in all.\n\nAda',
      minutesAgo: 3 * DAY - 5 * HOUR,
      read: true,
      inReplyTo: 'g-engine-1',
    },
    {
      key: 'g-bug',
      from: 'Harvard Lab <lab@harvard-mk.test>',
      subject: 'Relay 70, panel F: moth found',
      text: 'First actual case of bug being found. Taped into the log book.',
      minutesAgo: 4 * HOUR,
      read: false,
      flagged: true,
      attachments: [{ filename: 'logbook.png', contentType: 'image/png', base64: png(5) }],
    },
  ];
  for (let i = 0; i < 60; i++) {
    messages.push({
      key: `g-bulk-${i}`,
      folder: i % 6 === 5 ? 'Archive' : 'INBOX',
      from: i % 2 ? 'Navy Reserve <office@reserve.test>' : 'Compiler Group <compilers@corvane.test>',
      subject: i % 2 ? `Duty roster week ${i}` : `COBOL draft section ${i}`,
      text: `Section ${i}: MOVE A TO B. IF A < B THEN PERFORM C.`,
      minutesAgo: 6 * HOUR + i * 211,
      read: i % 4 !== 0,
    });
  }
  return {
    email: 'grace@corvane.test',
    password: 'demo-grace-2026',
    name: 'Grace Hopper',
    region: DEMO_REGION,
    totpSecret: 'JBSWY3DPEHPK3PXP',
    quotaBytes: null,
    signature: 'Grace',
    labels: [{ name: 'Compilers', color: '#EF4444' }],
    contacts: [{ email: 'ada@corvane.test', name: 'Ada Lovelace' }],
    signatures: [{ name: 'Short', body: 'Grace', isDefault: true }],
    templates: [
      {
        name: 'Roster swap',
        subject: 'Roster swap request',
        body: 'Could we swap duty days this week?',
        category: 'general',
        usageCount: 2,
      },
    ],
    autoReply: { enabled: false, subject: 'At sea', body: 'I am at sea until the end of the month.' },
    messages,
  };
}

function margaret(): SeedMailbox {
  const messages: SeedMessage[] = [];
  for (let i = 0; i < 30; i++) {
    messages.push({
      key: `m-${i}`,
      folder: i % 5 === 4 ? 'Sent' : 'INBOX',
      from: i % 5 === 4 ? MARGARET : 'Guidance Team <guidance@fernhill.test>',
      to: i % 5 === 4 ? 'Guidance Team <guidance@fernhill.test>' : MARGARET,
      subject: `Priority display review ${i + 1}`,
      text: `Review ${i + 1}: the executive must shed low-priority jobs when load > 100%.`,
      minutesAgo: 2 * HOUR + i * 300,
      read: i % 3 !== 0,
    });
  }
  return {
    email: 'margaret@fernhill.test',
    password: 'demo-margaret-2026',
    name: 'Margaret Hamilton',
    region: DEMO_REGION,
    quotaAvailable: false,
    signatures: [{ name: 'Default', body: 'Margaret Hamilton\nFernhill Guidance', isDefault: true }],
    contacts: [{ email: 'ada@corvane.test', name: 'Ada Lovelace' }],
    messages,
  };
}

function linus(): SeedMailbox {
  const messages: SeedMessage[] = [];
  for (let i = 0; i < 30; i++) {
    messages.push({
      key: `l-${i}`,
      from: i % 3 ? 'Kernel List <list@kernel-list.test>' : GRACE,
      to: LINUS,
      subject: i % 3 ? `[PATCH ${i}/30] sched: fix a < b comparison` : `Question about release ${i}`,
      text: `diff --git a/sched.c b/sched.c\n-  if (a <= b)\n+  if (a < b)\n`,
      minutesAgo: HOUR + i * 97,
      read: i % 4 !== 0,
    });
  }
  return {
    email: 'linus@corvane.test',
    password: 'demo-linus-2026',
    name: 'Linus Torvalds',
    region: OTHER_REGION,
    signatures: [{ name: 'Plain', body: 'Linus', isDefault: true }],
    messages,
  };
}

export function demoSeed(): SeedFile {
  return { mailboxes: [ada(), grace(), margaret(), linus()] };
}
