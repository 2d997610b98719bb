// Calls about incoming mail's handling: filter rules, the automatic reply and blocked senders.
import { array } from 'valibot';
import type {
  AutoReply,
  AutoReplyResponse,
  BlockSenderResponse,
  BlockedSender,
  Rule,
  RuleInput,
  RuleResponse,
  WithWarning,
} from '../../../types/dedi';
import * as S from '../../../types/schemas';
import { get, send } from './calls';

const Rules = array(S.Rule);
const BlockedSenders = array(S.BlockedSender);

export const rulesApi = {
  // Filter rules.
  getFilters(): Promise<Rule[] | null> {
    return get('/filters', Rules);
  },
  createFilter(rule: RuleInput | Rule): Promise<RuleResponse | null> {
    const { id: _id, ...fields } = rule as Rule;
    return send('POST', '/filters', fields, S.RuleResponse);
  },
  updateFilter(id: number, rule: RuleInput | Rule): Promise<RuleResponse | null> {
    const { id: _id, ...fields } = rule as Rule;
    return send('PUT', `/filters/${id}`, fields, S.RuleResponse);
  },
  deleteFilter(id: number): Promise<WithWarning | null> {
    return send('DELETE', `/filters/${id}`, undefined, S.WithWarning);
  },

  // Auto-reply.
  getAutoReply(): Promise<AutoReply | null> {
    return get('/auto-reply', S.AutoReply);
  },
  updateAutoReply(settings: AutoReply): Promise<AutoReplyResponse | null> {
    return send('POST', '/auto-reply', settings, S.AutoReplyResponse);
  },

  // Blocked senders.
  blockSender(email: string, reason = ''): Promise<BlockSenderResponse | null> {
    return send('POST', '/action/block-sender', { email, reason }, S.BlockSenderResponse);
  },
  unblockSender(email: string): Promise<WithWarning | null> {
    return send('POST', '/action/unblock-sender', { email }, S.WithWarning);
  },
  getBlockedSenders(): Promise<BlockedSender[] | null> {
    return get('/blocked-senders', BlockedSenders);
  },
};
