import type { Address } from '../../../types/dedi.js';
import { isEmail } from '../http/input.js';

export interface Mailbox {
  name: string;
  address: string;
}

export function toAddress(m: Mailbox): Address {
  const name = m.name.trim();
  const address = m.address.trim();
  return {
    name,
    address,
    display: name ? `${name} <${address}>` : address,
    displayShort: name || address,
  };
}

/** Parses one `Name <addr>`, `"Name" <addr>` or bare `addr`; null when there is no valid address. */
export function parseMailbox(input: string): Mailbox | null {
  const text = input.trim();
  if (!text) return null;
  const angle = /^(.*?)<\s*([^<>\s]+)\s*>\s*$/.exec(text);
  let name = '';
  let address = text;
  if (angle) {
    name = (angle[1] ?? '')
      .trim()
      .replace(/^"(.*)"$/, '$1')
      .trim();
    address = angle[2] ?? '';
  }
  address = address.trim();
  if (!isEmail(address)) return null;
  return { name, address: address.toLowerCase() };
}

/**
 * Splits a recipient text (comma- or semicolon-separated) into mailboxes. Separators inside quotes do not
 * split. Returns the parsed mailboxes and the parts that are not addresses.
 */
export function parseMailboxList(input: string): { mailboxes: Mailbox[]; invalid: string[] } {
  const parts: string[] = [];
  let current = '';
  let quoted = false;
  for (const ch of input) {
    if (ch === '"') quoted = !quoted;
    if (!quoted && (ch === ',' || ch === ';')) {
      parts.push(current);
      current = '';
    } else {
      current += ch;
    }
  }
  parts.push(current);
  const mailboxes: Mailbox[] = [];
  const invalid: string[] = [];
  for (const part of parts) {
    if (!part.trim()) continue;
    const mb = parseMailbox(part);
    if (mb) mailboxes.push(mb);
    else invalid.push(part.trim());
  }
  return { mailboxes, invalid };
}

export function formatMailbox(m: Mailbox): string {
  if (!m.name) return m.address;
  const name = /[",;<>@]/.test(m.name) ? `"${m.name.replace(/"/g, '')}"` : m.name;
  return `${name} <${m.address}>`;
}

export function domainOf(address: string): string {
  const at = address.lastIndexOf('@');
  return at < 0 ? '' : address.slice(at + 1).toLowerCase();
}
