// Mail delivered against notifications raised, per mailbox.
//
// The watcher raises, per mailbox and poll cycle, one notification for each of the (at most three)
// newest fresh INBOX messages, titled with the sender and showing the subject, and when the cycle
// found more than three, one summary titled with the mailbox address saying how many. Every soak
// message has a subject of its own, so a single notification names its message; a summary of n
// stands for the n - 3 messages that got no single one. So for each mailbox
//
//   covered = (messages notified singly) + sum over its summaries of (n - 3)
//
// must equal the messages delivered to it: fewer is mail lost, more is mail notified twice, and a
// subject notified twice is doubled outright.

export const SINGLES_PER_CYCLE = 3;

// `accounts`: [{ accountId, email }]; `deliveries`: [{ accountId, subject, sender, visible }];
// `notifications`: [{ title, body }] as the notification server saw them; `summaryPattern`: the
// summary's body with the count as its first group.
export function tally(accounts, deliveries, notifications, summaryPattern) {
  const owner = new Map(deliveries.map((d) => [d.subject, d]));
  const perSubject = new Map();
  const summaries = new Map(accounts.map((a) => [a.accountId, []]));
  const unknown = [];
  // A single notification is titled with the sender's name.
  const misnamed = [];
  for (const n of notifications) {
    const delivery = owner.get(n.body);
    if (delivery) {
      perSubject.set(n.body, (perSubject.get(n.body) ?? 0) + 1);
      if (n.title !== delivery.sender) misnamed.push(n);
      continue;
    }
    const account = accounts.find((a) => a.email === n.title);
    const match = account && summaryPattern.exec(n.body);
    if (match) summaries.get(account.accountId).push(Number(match[1]));
    else unknown.push(n);
  }

  return {
    unknown,
    misnamed,
    accounts: accounts.map((account) => {
      const mine = deliveries.filter((d) => d.accountId === account.accountId);
      const singly = mine.filter((d) => perSubject.has(d.subject));
      const doubled = singly.filter((d) => perSubject.get(d.subject) > 1).map((d) => d.subject);
      const counts = summaries.get(account.accountId);
      const summarized = counts.reduce((sum, n) => sum + Math.max(0, n - SINGLES_PER_CYCLE), 0);
      const covered = singly.length + summarized;
      return {
        ...account,
        delivered: mine.length,
        deliveredVisible: mine.filter((d) => d.visible).length,
        singles: singly.length,
        singlesVisible: singly.filter((d) => d.visible).length,
        summaries: counts,
        summarized,
        covered,
        lost: Math.max(0, mine.length - covered),
        surplus: Math.max(0, covered - mine.length),
        doubled,
        // Without a single notification: covered by a summary, or lost.
        withoutSingle: mine.filter((d) => !perSubject.has(d.subject)).map((d) => d.subject),
      };
    }),
  };
}

// Whether every message of every mailbox is accounted for exactly once.
export function balanced(result) {
  return (
    result.unknown.length === 0 &&
    result.misnamed.length === 0 &&
    result.accounts.every((a) => a.lost === 0 && a.surplus === 0 && a.doubled.length === 0)
  );
}
