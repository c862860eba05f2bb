// The account counts as signed in when the status says so and carries a user.
import type { AccountStatus, AccountUser } from './types';

export function signedInUser(account: AccountStatus | null): AccountUser | null {
  return account?.signed_in === true && account.user ? account.user : null;
}
