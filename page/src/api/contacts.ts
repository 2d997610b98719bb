// Contact calls: the address book and the suggestions offered while addressing.
import { array } from 'valibot';
import type { Contact, RecipientSuggestion } from '../../../types/dedi';
import * as S from '../../../types/schemas';
import { get, query, send } from './calls';

const Suggestions = array(S.RecipientSuggestion);

export type ContactsAnswer = Contact[] | { contacts: Contact[] };

export const contactsApi = {
  getContacts(text = ''): Promise<ContactsAnswer | null> {
    return get(`/contacts${query([['q', text || null]])}`, S.ContactsAnswer);
  },
  getRecipientSuggestions(text = ''): Promise<RecipientSuggestion[] | null> {
    return get(`/recipient-suggestions${query([['q', text || null]])}`, Suggestions);
  },
  createContact(contact: { email: string; name: string }): Promise<unknown> {
    return send('POST', '/contacts', { email: contact.email, name: contact.name });
  },
  updateContact(id: number, contact: { email: string; name: string }): Promise<unknown> {
    return send('PUT', `/contacts/${id}`, { email: contact.email, name: contact.name });
  },
  deleteContact(id: number): Promise<unknown> {
    return send('DELETE', `/contacts/${id}`);
  },
};
